// Sizes in points become pixels by one rule, alike for the style sheets applied at run time
// (FormFonts) and for the compiled forms (the build tool orv-pixelfonts).
#include "FormFonts.h"
#include "PointSizes.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Checks that point sizes turn into pixel sizes of the same number, both in style-sheet text and
// in the generated form headers.
class TestPointSizes : public QObject
{
    Q_OBJECT

private slots:
    void pointsBecomePixels_data();
    void pointsBecomePixels();
    void formHeaderSetsPixelSizes();
};

// Each row pairs a style sheet with the text expected after conversion. The "12pts" row shows that
// a "pt" followed by more letters is left alone. The other rows cover a unit ending a declaration,
// a rule, or the whole text.
void TestPointSizes::pointsBecomePixels_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pixels");
    QTest::newRow("end of declaration") << "font: 12pt;"
                                        << "font: 12px;";
    QTest::newRow("end of rule") << "QLabel { font: 12pt}"
                                 << "QLabel { font: 12px}";
    QTest::newRow("fraction") << "font: 10.5pt \"Lucida Grande\";"
                              << "font: 10.5px \"Lucida Grande\";";
    QTest::newRow("fraction without integer part") << "font: .5pt;"
                                                   << "font: .5px;";
    QTest::newRow("a longer word stays") << "12pts"
                                         << "12pts";
    QTest::newRow("end of text") << "font: 13pt"
                                 << "font: 13px";
}

void TestPointSizes::pointsBecomePixels()
{
    QFETCH(QString, text);
    QFETCH(QString, pixels);
    // The run-time conversion comes first. The same row then goes through the build tool, so the
    // two must agree row by row.
    QCOMPARE(FormFonts::SheetInPixels(text), pixels);

    // The build step, on a header holding the text as a style sheet.
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("ui_Form.h.points"));
    const QString out = dir.filePath(QStringLiteral("ui_Form.h"));
    QFile points(in);
    QVERIFY(points.open(QIODevice::WriteOnly));
    points.write(QStringLiteral("label->setStyleSheet(QString::fromUtf8(\"%1\"));\n").arg(text).toUtf8());
    points.close();
    // QProcess::execute returns the tool's exit code, so a tool that fails to start or crashes
    // also fails here.
    QCOMPARE(QProcess::execute(QStringLiteral(ORV_PIXELFONTS), {in, out}), 0);
    QFile header(out);
    QVERIFY(header.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(header.readAll()),
             QStringLiteral("label->setStyleSheet(QString::fromUtf8(\"%1\"));\n").arg(pixels));
}

// The font size keeps its number and only the setter changes, so 13 points becomes 13 pixels.
void TestPointSizes::formHeaderSetsPixelSizes()
{
    QCOMPARE(
        PointSizes::FormHeaderInPixels(QStringLiteral("font.setPointSize(13);\nfont1.setPointSize(18);\n")),
        QStringLiteral("font.setPixelSize(13);\nfont1.setPixelSize(18);\n"));
}

QTEST_GUILESS_MAIN(TestPointSizes)

#include "tst_pointsizes.moc"
