// The rule of an edit that shows one of the device's values and takes the user's typing: whose
// text it holds. Its text is the user's while it differs from the device's value the program last
// showed in it (an input mask's blanks are no difference): a fill from the device never writes over
// the user's text, and a text the program writes is never taken for the user's, so no fill can
// freeze the field.
//
// Every program write of such an edit goes through this class. A text that changes while the user
// cannot type into the edit (disabled or read-only) is the program's whatever wrote it: it is no
// one's entry, and the next fill replaces it. Used on the user-interface thread only.
#pragma once

#include <QObject>
#include <QString>

class QLineEdit;

class DeviceValueEdit final : public QObject
{
    Q_OBJECT

public:
    // Makes the edit follow the rule from now on (the rule lives as the edit's child), its text
    // until then taken for the program's. The writes below attach it as well; an edit never
    // attached holds nothing of the user's.
    static void Attach(QLineEdit* edit);

    // The text is the user's.
    static bool HoldsUserText(const QLineEdit* edit);
    // Shows the device's value over whatever the user typed.
    static void Show(QLineEdit* edit, const QString& value);
    // Shows the device's value unless the text is the user's; true when it wrote.
    static bool Fill(QLineEdit* edit, const QString& value);
    // Shows the user's entry in another form (its canonical text): it stays the user's unless it
    // now reads as the device's value.
    static void ShowUserEntry(QLineEdit* edit, const QString& text);
    // The text is the user's no longer: the next fill writes the device's value over it.
    static void GiveBack(QLineEdit* edit);
    // No device value: the edit is empty, and holds nothing of the user's.
    static void Empty(QLineEdit* edit);

private:
    explicit DeviceValueEdit(QLineEdit* edit);
    static DeviceValueEdit* Find(const QLineEdit* edit);
    static DeviceValueEdit& Of(QLineEdit* edit);
    void SetQuietly(const QString& text);
    void TextChanged();

    QLineEdit* mEdit;
    // The edit's text as the program last left it.
    QString mDeviceText;
};
