// The rule of an edit that shows the device's values and takes the user's typing, on a bare line
// edit: a fill never writes over what the user typed, and nothing the program writes, through the
// rule or past it while the user cannot type, is taken for the user's.
#include "DeviceValueEdit.h"

#include <QLineEdit>
#include <QtTest>

class TestDeviceValueEdit : public QObject
{
    Q_OBJECT

private slots:
    void rule_data();
    void rule();
};

void TestDeviceValueEdit::rule_data()
{
    // Steps, each "what:text": show (the device's value), fill (the device's value unless the
    // user's text), type (keys of the user's over the whole text), entry (the user's entry in its
    // canonical form), giveback, empty, disabled and readonly (the program writes the text past the
    // rule while the user cannot type).
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("users");
    QTest::newRow("a fill shows the device's value")
        << QStringList{"show:Alpha", "fill:Beta"} << "Beta" << false;
    QTest::newRow("a fill keeps what the user typed")
        << QStringList{"show:Alpha", "type:Mine", "fill:Beta"} << "Mine" << true;
    QTest::newRow("show writes over what the user typed")
        << QStringList{"show:Alpha", "type:Mine", "show:Beta"} << "Beta" << false;
    QTest::newRow("typed back to the device's value")
        << QStringList{"show:Alpha", "type:Mine", "type:Alpha", "fill:Beta"} << "Beta" << false;
    QTest::newRow("the user's entry that the device came to hold")
        << QStringList{"show:Alpha", "type:Mine", "fill:Mine", "fill:Beta"} << "Beta" << false;
    QTest::newRow("given back") << QStringList{"show:Alpha", "type:Mine", "giveback:", "fill:Beta"} << "Beta"
                                << false;
    QTest::newRow("emptied") << QStringList{"show:Alpha", "type:Mine", "empty:"} << "" << false;
    QTest::newRow("filled after it was emptied")
        << QStringList{"show:Alpha", "type:Mine", "empty:", "fill:Beta"} << "Beta" << false;
    QTest::newRow("written while disabled, then filled")
        << QStringList{"show:Alpha", "disabled:", "fill:Beta"} << "Beta" << false;
    QTest::newRow("written while read-only, then filled")
        << QStringList{"show:Alpha", "readonly:To be determined", "fill:Beta"} << "Beta" << false;
    QTest::newRow("the user's entry in its canonical form stays the user's")
        << QStringList{"show:10.0.0.1", "type:010.005.005.005", "entry:10.5.5.5", "fill:10.0.0.2"}
        << "10.5.5.5" << true;
    QTest::newRow("a canonical form that is the device's value")
        << QStringList{"show:10.0.0.1", "type:010.0.0.1", "entry:10.0.0.1", "fill:10.0.0.2"} << "10.0.0.2"
        << false;
}

void TestDeviceValueEdit::rule()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, text);
    QFETCH(bool, users);
    QLineEdit edit;
    for (const QString& step : steps) {
        const QString what = step.section(QLatin1Char(':'), 0, 0);
        const QString value = step.section(QLatin1Char(':'), 1);
        if (what == QLatin1String("show")) {
            DeviceValueEdit::Show(&edit, value);
        } else if (what == QLatin1String("fill")) {
            DeviceValueEdit::Fill(&edit, value);
        } else if (what == QLatin1String("type")) {
            edit.selectAll();
            QTest::keyClicks(&edit, value);
        } else if (what == QLatin1String("entry")) {
            DeviceValueEdit::ShowUserEntry(&edit, value);
        } else if (what == QLatin1String("giveback")) {
            DeviceValueEdit::GiveBack(&edit);
        } else if (what == QLatin1String("empty")) {
            DeviceValueEdit::Empty(&edit);
        } else if (what == QLatin1String("disabled")) {
            edit.setEnabled(false);
            edit.setText(value);
            edit.setEnabled(true);
        } else if (what == QLatin1String("readonly")) {
            edit.setReadOnly(true);
            edit.setText(value);
            edit.setReadOnly(false);
        } else {
            QFAIL(qPrintable(step));
        }
    }
    QCOMPARE(edit.text(), text);
    QCOMPARE(DeviceValueEdit::HoldsUserText(&edit), users);
}

QTEST_MAIN(TestDeviceValueEdit)
#include "tst_devicevalueedit.moc"
