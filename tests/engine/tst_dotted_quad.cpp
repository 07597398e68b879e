// Dotted IPv4 text and the 32-bit value devices keep, both ways.
#include "CDottedQuad.h"

#include <QtTest>

// ToU32 also gives 0 for every rejected text in these rows. Only exact four-part decimal text with
// each part in 0..255 yields a nonzero value, which is why the "zeros" row stands beside the
// malformed ones.
class tst_dotted_quad : public QObject
{
    Q_OBJECT

private slots:
    void toValue_data();
    void toValue();
    void toText_data();
    void toText();
};

void tst_dotted_quad::toValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint32>("value");
    // The first part becomes the high byte: 192, 168, 1, 1 are C0, A8, 01, 01.
    QTest::newRow("private address") << "192.168.1.1" << 0xC0A80101U;
    QTest::newRow("zeros") << "0.0.0.0" << 0U;
    QTest::newRow("broadcast") << "255.255.255.255" << 0xFFFFFFFFU;
    QTest::newRow("mask") << "255.255.240.0" << 0xFFFFF000U;
    // Shorthand forms are refused: fewer than four parts, a single number, hexadecimal parts and
    // signs all give 0.
    QTest::newRow("part above 255") << "192.168.1.256" << 0U;
    QTest::newRow("three parts") << "10.1.2" << 0U;
    QTest::newRow("two parts") << "127.1" << 0U;
    QTest::newRow("one number") << "3232235777" << 0U;
    QTest::newRow("five parts") << "1.2.3.4.5" << 0U;
    QTest::newRow("empty part") << "1..3.4" << 0U;
    QTest::newRow("trailing dot") << "1.2.3.4." << 0U;
    QTest::newRow("sign") << "1.2.3.-4" << 0U;
    QTest::newRow("hexadecimal part") << "0x7f.0.0.1" << 0U;
    QTest::newRow("letters") << "host.example" << 0U;
    // Even an embedded space invalidates the whole text rather than being trimmed.
    QTest::newRow("space inside") << "1.2. 3.4" << 0U;
    QTest::newRow("empty") << "" << 0U;
    QTest::newRow("IPv6") << "::1" << 0U;
}

void tst_dotted_quad::toValue()
{
    QFETCH(QString, text);
    QFETCH(quint32, value);
    QCOMPARE(CDottedQuad::ToU32(text), value);
}

void tst_dotted_quad::toText_data()
{
    QTest::addColumn<quint32>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("private address") << 0xC0A80101U << "192.168.1.1";
    // Each byte prints in decimal, highest byte first, with no padding: 0x05000A01 gives 5, 0, 10,
    // 1.
    QTest::newRow("firmware version bytes") << 0x05000A01U << "5.0.10.1";
    QTest::newRow("zero") << 0U << "0.0.0.0";
    QTest::newRow("all ones") << 0xFFFFFFFFU << "255.255.255.255";
}

void tst_dotted_quad::toText()
{
    QFETCH(quint32, value);
    QFETCH(QString, text);
    QCOMPARE(CDottedQuad::FromU32(value), text);
}

QTEST_GUILESS_MAIN(tst_dotted_quad)
#include "tst_dotted_quad.moc"
