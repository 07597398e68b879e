/*
 * Exercises the helpers in namespace orv on narrow and wide strings. They cover prefix and suffix
 * tests, replace, number parsing and formatting, UTF-8 to wide conversion and back with its error
 * cases, bounded copies into character buffers, splitting, joining, case mapping, stripping,
 * character checks and hex serial numbers. Most checks are table-driven: each _data slot supplies
 * rows that the matching slot fetches by column name. For conversions and copies the tests check
 * what a failure leaves in the output, as well as what success produces.
 */
#include "ORVString.h"

#include <QTest>

#include <stdexcept>

using StringList = std::vector<std::string>;
// Registering std::string and the vector alias as metatypes lets them serve as QTest column types.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(StringList)

class TestOrvString : public QObject
{
    Q_OBJECT

private slots:
    void prefixAndSuffix_data();
    void prefixAndSuffix();
    void characterPrefixAndSuffix();
    void replaceDoesNotSearchInsertedText();
    void parsing_data();
    void parsing();
    void formatting();
    void utf8RoundTrip();
    void illFormedUtf8_data();
    void illFormedUtf8();
    void notAScalarValue();
    void copyingIntoBuffers();
    void splitOnCharacter_data();
    void splitOnCharacter();
    void splitOnString_data();
    void splitOnString();
    void wideSplit();
    void join();
    void caseMappingTakesUnsignedChars();
    void stripping_data();
    void stripping();
    void validation();
    void hexSerialNumber_data();
    void hexSerialNumber();
};

void TestOrvString::prefixAndSuffix_data()
{
    QTest::addColumn<std::string>("s");
    QTest::addColumn<std::string>("affix");
    QTest::addColumn<bool>("startsWith");
    QTest::addColumn<bool>("endsWith");

    // ends_with is false for an equal string and for two empty strings, while an empty affix on a
    // nonempty string counts as both prefix and suffix.
    QTest::newRow("equal") << std::string("abc") << std::string("abc") << true << false;
    QTest::newRow("empty affix") << std::string("abc") << std::string() << true << true;
    QTest::newRow("both empty") << std::string() << std::string() << true << false;
    QTest::newRow("longer affix") << std::string("ab") << std::string("abc") << false << false;
    QTest::newRow("prefix") << std::string("abcd") << std::string("ab") << true << false;
    QTest::newRow("suffix") << std::string("abcd") << std::string("cd") << false << true;
}

void TestOrvString::prefixAndSuffix()
{
    QFETCH(std::string, s);
    QFETCH(std::string, affix);
    QFETCH(bool, startsWith);
    QFETCH(bool, endsWith);

    QCOMPARE(orv::starts_with(s, affix), startsWith);
    QCOMPARE(orv::ends_with(s, affix), endsWith);
    // The wide overloads run on the same rows, with each byte widened to a wchar_t, which keeps
    // its value because every row is ASCII.
    const std::wstring wide(s.begin(), s.end());
    const std::wstring wideAffix(affix.begin(), affix.end());
    QCOMPARE(orv::starts_with(wide, wideAffix), startsWith);
    QCOMPARE(orv::ends_with(wide, wideAffix), endsWith);
}

void TestOrvString::characterPrefixAndSuffix()
{
    // A character affix is never found in an empty string.
    QVERIFY(!orv::ends_with(std::string(), 'a'));
    QVERIFY(!orv::starts_with(std::string(), 'a'));
    QVERIFY(orv::ends_with(std::string("a"), 'a'));
    QVERIFY(orv::starts_with(std::string("ab"), 'a'));
    QVERIFY(!orv::ends_with(std::string("ab"), 'a'));
    QVERIFY(orv::ends_with(std::wstring(L"ab"), L'b'));
    QVERIFY(!orv::starts_with(std::wstring(), L'b'));
}

void TestOrvString::replaceDoesNotSearchInsertedText()
{
    std::string s = "aaa";
    // The search resumes after the inserted text, so each of the three a becomes aa once and aaa
    // gives six a.
    QCOMPARE(orv::replace(s, "a", "aa"), std::string("aaaaaa"));
    std::string unchanged = "abc";
    // An empty search string leaves the text unchanged.
    QCOMPARE(orv::replace(unchanged, "", "x"), std::string("abc"));
    std::string words = "one two one";
    QCOMPARE(orv::replace(words, "one", "1"), std::string("1 two 1"));
}

void TestOrvString::parsing_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<int>("base");
    QTest::addColumn<qlonglong>("value");
    QTest::addColumn<int>("consumed");

    // idx gets the number of characters consumed, leading blanks included: two blanks plus 42 give
    // 4.
    QTest::newRow("leading blanks, trailing letters") << std::string("  42abc") << 10 << 42LL << 4;
    // Text without digits yields 0 and sets idx to 0, where the std functions of the same names
    // would throw.
    QTest::newRow("letters only") << std::string("abc") << 10 << 0LL << 0;
    QTest::newRow("empty") << std::string() << 10 << 0LL << 0;
    QTest::newRow("negative") << std::string("-17") << 10 << -17LL << 3;
    QTest::newRow("hexadecimal") << std::string("ff") << 16 << 255LL << 2;
}

void TestOrvString::parsing()
{
    QFETCH(std::string, text);
    QFETCH(int, base);
    QFETCH(qlonglong, value);
    QFETCH(int, consumed);

    // idx starts at 99, so each check proves the function writes it even when nothing is consumed.
    size_t idx = 99;
    QCOMPARE(orv::stoi(text, &idx, base), static_cast<int>(value));
    QCOMPARE(idx, size_t(consumed));
    idx = 99;
    QCOMPARE(orv::stol(text, &idx, base), static_cast<long>(value));
    QCOMPARE(idx, size_t(consumed));
    // The unsigned forms are checked only on nonnegative rows, and stoull also takes a null idx.
    if (value >= 0) {
        QCOMPARE(orv::stoul(text, &idx, base), static_cast<unsigned long>(value));
        QCOMPARE(orv::stoull(text, nullptr, base), static_cast<unsigned long long>(value));
    }
}

void TestOrvString::formatting()
{
    QCOMPARE(orv::to_string(-7), std::string("-7"));
    // Floating values get six decimals, as with printf %f, and bool formats as true or false.
    QCOMPARE(orv::to_string(2.0), std::string("2.000000"));
    QCOMPARE(orv::to_string(1.5f), std::string("1.500000"));
    QCOMPARE(orv::to_string(static_cast<long double>(-0.25)), std::string("-0.250000"));
    QCOMPARE(orv::to_string(true), std::string("true"));
    QCOMPARE(orv::to_string(false), std::string("false"));
    QCOMPARE(orv::to_string(18446744073709551615ULL), std::string("18446744073709551615"));
    // The minimum is written as -9223372036854775807 - 1 because the literal 9223372036854775808
    // does not fit in long long.
    QCOMPARE(orv::to_string(-9223372036854775807LL - 1), std::string("-9223372036854775808"));

    size_t idx = 0;
    // stod skips the blank, reads 2.5 and stops at x, so idx is 4.
    QCOMPARE(orv::stod(" 2.5x", &idx), 2.5);
    QCOMPARE(idx, size_t(4));
    QCOMPARE(orv::stof("x", &idx), 0.0f);
    QCOMPARE(idx, size_t(0));
}

void TestOrvString::utf8RoundTrip()
{
    const std::string utf8 = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xA5";
    // The outputs start filled, which shows they are replaced and not appended to.
    std::wstring wide = L"old";
    QVERIFY(orv::string_to_wstring(utf8, wide));
    QCOMPARE(wide, std::wstring(L"a\u00E9\u20AC\U0001F3A5"));
    std::string back = "old";
    QVERIFY(orv::wstring_to_string(wide, back));
    // The round trip must give back the input bytes exactly.
    QCOMPARE(back, utf8);
}

void TestOrvString::illFormedUtf8_data()
{
    QTest::addColumn<std::string>("text");

    QTest::newRow("lone continuation") << std::string("\x80");
    QTest::newRow("truncated") << std::string("\xE2\x82");
    QTest::newRow("overlong") << std::string("\xC0\xAF");
    QTest::newRow("surrogate") << std::string("\xED\xA0\x80");
    QTest::newRow("above U+10FFFF") << std::string("\xF4\x90\x80\x80");
    QTest::newRow("bad continuation") << std::string("\xC3\x28");
}

void TestOrvString::illFormedUtf8()
{
    QFETCH(std::string, text);

    std::wstring out = L"kept";
    // Each ill-formed row throws std::range_error and leaves out holding its earlier text, so a
    // failed conversion writes nothing.
    QVERIFY_THROWS_EXCEPTION(std::range_error, orv::string_to_wstring(text, out));
    QCOMPARE(out, std::wstring(L"kept"));
}

void TestOrvString::notAScalarValue()
{
    std::string out = "kept";
    // 0xD800 is a surrogate and 0x110000 lies past the last Unicode code point. Neither can be
    // encoded, and each throws without touching out.
    QVERIFY_THROWS_EXCEPTION(std::range_error, orv::wstring_to_string(std::wstring(1, wchar_t(0xD800)), out));
    QVERIFY_THROWS_EXCEPTION(std::range_error,
                             orv::wstring_to_string(std::wstring(1, wchar_t(0x110000)), out));
    QCOMPARE(out, std::string("kept"));
}

void TestOrvString::copyingIntoBuffers()
{
    char buffer[4] = {'x', 'x', 'x', 'x'};
    // With a count of 3 only two characters fit before the NUL, so the buffer becomes a, b, NUL
    // and its fourth byte is untouched.
    QVERIFY(orv::string_to_cstring("abcde", buffer, 3));
    QCOMPARE(QByteArray(buffer, 4), QByteArray("ab\0x", 4));
    // A zero count or a null buffer returns false, and the buffer still begins with the a from the
    // earlier copy.
    QVERIFY(!orv::string_to_cstring("abcde", buffer, 0));
    QVERIFY(!orv::string_to_cstring("abcde", nullptr, 3));
    QCOMPARE(buffer[0], 'a');

    char target[4] = {'x', 'x', 'x', 'x'};
    // safer_strncpy returns its destination and, with a last argument of 3, leaves the same a, b,
    // NUL.
    QCOMPARE(orv::safer_strncpy(target, "abcde", 5, 3), target);
    QCOMPARE(QByteArray(target, 4), QByteArray("ab\0x", 4));
    char untouched[2] = {'x', 'x'};
    // A last argument of 0 writes nothing.
    orv::safer_strncpy(untouched, "abcde", 5, 0);
    QCOMPARE(QByteArray(untouched, 2), QByteArray("xx"));
    // A null destination comes back as null.
    QCOMPARE(orv::safer_strncpy(nullptr, "abc", 3, 3), nullptr);

    // A short source fills the rest of the count with NULs.
    char padded[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
    orv::safer_strncpy(padded, "ab", 4, 6);
    QCOMPARE(QByteArray(padded, 6), QByteArray("ab\0\0\0x", 6));
}

void TestOrvString::splitOnCharacter_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<StringList>("pieces");

    // An empty text split on a character yields no pieces, while the string-delimiter overload
    // yields one empty piece.
    QTest::newRow("empty") << std::string() << StringList{};
    QTest::newRow("two") << std::string("a,b") << StringList{"a", "b"};
    // Each delimiter ends a piece, so adjacent or trailing delimiters produce empty pieces.
    QTest::newRow("adjacent delimiters") << std::string("a,,b") << StringList{"a", "", "b"};
    QTest::newRow("trailing delimiter") << std::string("a,b,") << StringList{"a", "b", ""};
    QTest::newRow("lone delimiter") << std::string(",") << StringList{"", ""};
    QTest::newRow("no delimiter") << std::string("abc") << StringList{"abc"};
}

void TestOrvString::splitOnCharacter()
{
    QFETCH(std::string, text);
    QFETCH(StringList, pieces);

    QCOMPARE(orv::split(text, ','), pieces);
    // The output-parameter form replaces the stale contents.
    StringList out{"stale"};
    orv::split(text, ',', out);
    QCOMPARE(out, pieces);
}

void TestOrvString::splitOnString_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<std::string>("delimiter");
    QTest::addColumn<StringList>("pieces");

    QTest::newRow("empty text") << std::string() << std::string(",") << StringList{""};
    QTest::newRow("two") << std::string("a::b") << std::string("::") << StringList{"a", "b"};
    QTest::newRow("trailing delimiter")
        << std::string("a::b::") << std::string("::") << StringList{"a", "b", ""};
    QTest::newRow("lone delimiter") << std::string("::") << std::string("::") << StringList{"", ""};
    QTest::newRow("no delimiter") << std::string("abc") << std::string("::") << StringList{"abc"};
    // An empty delimiter occurs everywhere; the text stays whole instead of splitting without end.
    QTest::newRow("empty delimiter") << std::string("abc") << std::string() << StringList{"abc"};
    QTest::newRow("empty both") << std::string() << std::string() << StringList{""};
}

void TestOrvString::splitOnString()
{
    QFETCH(std::string, text);
    QFETCH(std::string, delimiter);
    QFETCH(StringList, pieces);

    QCOMPARE(orv::split(text, delimiter), pieces);
}

void TestOrvString::wideSplit()
{
    // The wide overloads follow the same rules, an empty text giving no pieces and an empty
    // delimiter keeping the text whole.
    QCOMPARE(orv::split(std::wstring(L"a,,b"), L','), (std::vector<std::wstring>{L"a", L"", L"b"}));
    QCOMPARE(orv::split(std::wstring(), L','), std::vector<std::wstring>{});
    QCOMPARE(orv::split(std::wstring(L"a--b"), std::wstring(L"--")), (std::vector<std::wstring>{L"a", L"b"}));
    QCOMPARE(orv::split(std::wstring(L"ab"), std::wstring()), (std::vector<std::wstring>{L"ab"}));
}

void TestOrvString::join()
{
    QCOMPARE(orv::join(StringList{}, ", "), std::string());
    QCOMPARE(orv::join(StringList{"a"}, ", "), std::string("a"));
    QCOMPARE(orv::join(StringList{"b", "a", "c"}, ", "), std::string("b, a, c"));
    // join also takes a std::set, which it walks in sorted order.
    QCOMPARE(orv::join(std::set<std::string>{"b", "a", "c"}, "-"), std::string("a-b-c"));
}

void TestOrvString::caseMappingTakesUnsignedChars()
{
    std::string mixed = "AbC1\xC3\xA9\xFF";
    // Only ASCII letters change: the bytes of 0x80 and above, negative where char is signed, pass
    // through unchanged.
    QCOMPARE(orv::lower(mixed), std::string("abc1\xC3\xA9\xFF"));
    QCOMPARE(orv::upper(mixed), std::string("ABC1\xC3\xA9\xFF"));
}

void TestOrvString::stripping_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<std::string>("chars");
    QTest::addColumn<std::string>("left");
    QTest::addColumn<std::string>("right");
    QTest::addColumn<std::string>("both");

    // chars is a set, not a substring, so any of its characters at an end are stripped in any
    // order.
    QTest::newRow("blanks only") << std::string("   ") << std::string(" ") << std::string() << std::string()
                                 << std::string();
    QTest::newRow("inner blank kept") << std::string("  a b  ") << std::string(" ") << std::string("a b  ")
                                      << std::string("  a b") << std::string("a b");
    // An empty set strips nothing.
    QTest::newRow("empty set") << std::string(" a ") << std::string() << std::string(" a ")
                               << std::string(" a ") << std::string(" a ");
    // For xyaxy with the set y and x, a left strip gives axy, a right strip gives xya, and
    // stripping both ends gives a.
    QTest::newRow("several characters") << std::string("xyaxy") << std::string("yx") << std::string("axy")
                                        << std::string("xya") << std::string("a");
}

void TestOrvString::stripping()
{
    QFETCH(std::string, text);
    QFETCH(std::string, chars);
    QFETCH(std::string, left);
    QFETCH(std::string, right);
    QFETCH(std::string, both);

    // s is reset before each call so that one strip's result never feeds the next.
    std::string s = text;
    QCOMPARE(orv::lstrip(s, chars), left);
    s = text;
    QCOMPARE(orv::rstrip(s, chars), right);
    s = text;
    QCOMPARE(orv::strip(s, chars), both);
}

void TestOrvString::validation()
{
    QVERIFY(orv::is_hex_digit('f'));
    QVERIFY(orv::is_hex_digit('A'));
    QVERIFY(!orv::is_hex_digit('g'));
    // NUL is not a hex digit.
    QVERIFY(!orv::is_hex_digit('\0'));
    QVERIFY(orv::is_decimal_digit('9'));
    QVERIFY(!orv::is_decimal_digit('a'));
    QVERIFY(orv::is_alpha_numeric('z'));
    QVERIFY(!orv::is_alpha_numeric('-'));
    // The byte 0xE9 does not count as alphanumeric.
    QVERIFY(!orv::is_alpha_numeric('\xE9'));
    // An empty string passes is_alpha_numeric, and a single space makes a whole string fail.
    QVERIFY(orv::is_alpha_numeric(std::string()));
    QVERIFY(orv::is_alpha_numeric(std::string("Tolvi12")));
    QVERIFY(!orv::is_alpha_numeric(std::string("Tolvi 12")));
    // An empty text with 0 passes, and 123 fails with 2 but passes with 3.
    QVERIFY(orv::is_legal_decimal_number("", 0));
    QVERIFY(!orv::is_legal_decimal_number("123", 2));
    QVERIFY(orv::is_legal_decimal_number("123", 3));
    QVERIFY(!orv::is_legal_decimal_number("12a", 3));
}

void TestOrvString::hexSerialNumber_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<quint64>("serial");

    QTest::newRow("plain") << std::string("1A2B") << quint64(0x1A2B);
    // A 0x or 0X prefix is skipped before the digits are read.
    QTest::newRow("prefixed") << std::string("0x00ff") << quint64(255);
    QTest::newRow("upper-case prefix") << std::string("0X10") << quint64(16);
    // A result of 0 marks rejection: two characters are too short, and a non-hex character rejects
    // the whole text.
    QTest::newRow("two characters") << std::string("ab") << quint64(0);
    QTest::newRow("sixteen digits") << std::string("FFFFFFFFFFFFFFFF") << quint64(0xFFFFFFFFFFFFFFFFULL);
    // 0x1 and sixteen zeros make seventeen digits after the prefix, more than 64 bits hold.
    QTest::newRow("seventeen digits") << std::string("0x1") + std::string(16, '0') << quint64(0);
    QTest::newRow("not hexadecimal") << std::string("12g4") << quint64(0);
    // A valid all-zero text also yields 0.
    QTest::newRow("all zero") << std::string("000") << quint64(0);
}

void TestOrvString::hexSerialNumber()
{
    QFETCH(std::string, text);
    QFETCH(quint64, serial);

    QCOMPARE(orv::is_legal_hex_serial_number(text), serial);
}

QTEST_APPLESS_MAIN(TestOrvString)
#include "tst_orvstring.moc"
