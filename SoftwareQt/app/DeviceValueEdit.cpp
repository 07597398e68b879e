/*
 * Gives a QLineEdit a helper, made a direct child of the edit, that remembers the text last shown
 * from the device. A poll can then tell the user's typing from the device's value and leave the
 * typing alone. The static functions find the helper or create it on first use. The program's own
 * writes go through SetQuietly with the edit's signals blocked, so TextChanged only sees other
 * changes.
 */
#include "DeviceValueEdit.h"

#include <QLineEdit>
#include <QSignalBlocker>

DeviceValueEdit::DeviceValueEdit(QLineEdit* edit)
    : QObject(edit)
    , mEdit(edit)
    , mDeviceText(edit->text())
{
    connect(edit, &QLineEdit::textChanged, this, &DeviceValueEdit::TextChanged);
}

void DeviceValueEdit::Attach(QLineEdit* edit)
{
    Of(edit);
}

DeviceValueEdit* DeviceValueEdit::Find(const QLineEdit* edit)
{
    // Searches direct children only, so the helper of a nested edit is never taken for this
    // edit's.
    return edit->findChild<DeviceValueEdit*>(QString(), Qt::FindDirectChildrenOnly);
}

DeviceValueEdit& DeviceValueEdit::Of(QLineEdit* edit)
{
    DeviceValueEdit* rule = Find(edit);
    // The edit is the new helper's parent, so the helper is deleted with the edit.
    return rule ? *rule : *new DeviceValueEdit(edit);
}

bool DeviceValueEdit::HoldsUserText(const QLineEdit* edit)
{
    const DeviceValueEdit* rule = Find(edit);
    // Without a helper, no text counts as the user's.
    return rule && edit->text() != rule->mDeviceText;
}

void DeviceValueEdit::Show(QLineEdit* edit, const QString& value)
{
    DeviceValueEdit& rule = Of(edit);
    rule.SetQuietly(value);
    rule.mDeviceText = edit->text();
}

bool DeviceValueEdit::Fill(QLineEdit* edit, const QString& value)
{
    DeviceValueEdit& rule = Of(edit);
    // The user's entry that the device now holds is an entry no longer.
    if (edit->text() == value) {
        rule.mDeviceText = edit->text();
        return false;
    }
    // An entry by the user that differs from both the device's text and the new value is kept.
    if (HoldsUserText(edit)) {
        return false;
    }
    Show(edit, value);
    return true;
}

void DeviceValueEdit::ShowUserEntry(QLineEdit* edit, const QString& text)
{
    Of(edit).SetQuietly(text);
}

void DeviceValueEdit::GiveBack(QLineEdit* edit)
{
    Of(edit).mDeviceText = edit->text();
}

void DeviceValueEdit::Empty(QLineEdit* edit)
{
    DeviceValueEdit& rule = Of(edit);
    rule.SetQuietly(QString());
    rule.mDeviceText = edit->text();
}

// Written by the program: no signal of the edit tells anyone of a change by the user.
void DeviceValueEdit::SetQuietly(const QString& text)
{
    if (mEdit->text() != text) {
        // Blocking also keeps TextChanged from running, so each caller sets mDeviceText itself.
        const QSignalBlocker blocker(mEdit);
        mEdit->setText(text);
    }
}

void DeviceValueEdit::TextChanged()
{
    // Text that changes while the user cannot edit is taken as the device's, not as an entry by
    // the user.
    if (!mEdit->isEnabled() || mEdit->isReadOnly()) {
        mDeviceText = mEdit->text();
    }
}
