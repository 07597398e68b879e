/*
 * String helpers in namespace orv for narrow and wide strings: prefix and suffix tests, splitting
 * and joining, in-place replace, case changes and stripping, numeric parsing and printing, UTF-8
 * to wide conversion, bounded C-string copies and character-class checks. Most public functions
 * are thin wrappers over templates in the anonymous namespace, so the narrow and wide overloads
 * share one body. The in-place functions return the string they were given so calls can be
 * chained, as strip does with lstrip and rstrip. Parsing reports failure as a 0 result with *idx
 * set to 0, while the UTF conversions report failure by throwing std::range_error.
 */
#include "ORVString.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <stdexcept>

namespace orv {

namespace {

template <typename String> bool startsWith(const String& s, const String& prefix)
{
    // The size test comes first, so compare is never asked for more than s holds. An empty prefix
    // always matches.
    return prefix.size() <= s.size() && s.compare(0, prefix.size(), prefix) == 0;
}

template <typename String> bool endsWith(const String& s, const String& suffix)
{
    return suffix.size() < s.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The pieces between occurrences of delim; a text ending in delim ends with an empty piece.
template <typename String> std::vector<String> splitPieces(const String& s, const String& delim)
{
    std::vector<String> pieces;
    // An empty delimiter would match everywhere, so the whole text comes back as a single piece.
    if (delim.empty()) {
        pieces.push_back(s);
        return pieces;
    }
    size_t position = 0;
    // Each search resumes just after the previous delimiter. For example, "a,,b" split on ","
    // gives "a", "" and "b".
    for (size_t found = s.find(delim); found != String::npos; found = s.find(delim, position)) {
        pieces.push_back(s.substr(position, found - position));
        position = found + delim.size();
    }
    // The text after the last delimiter is always added. So "a,b," ends with an empty piece, and a
    // text with no delimiter yields itself.
    pieces.push_back(s.substr(position));
    return pieces;
}

template <typename String, typename Char> std::vector<String> splitOnCharacter(const String& s, Char delim)
{
    // Unlike splitPieces, an empty text gives no pieces at all rather than one empty piece.
    if (s.empty())
        return {};
    return splitPieces(s, String(1, delim));
}

template <typename Number, typename Parse> Number parseNumber(const std::string& s, size_t* idx, Parse parse)
{
    const char* begin = s.c_str();
    char* end = nullptr;
    const Number value = static_cast<Number>(parse(begin, &end));
    // The parser sets end to the first character it did not use. Leading whitespace that the C
    // parser skips counts as consumed.
    const size_t consumed = end == nullptr ? 0 : static_cast<size_t>(end - begin);
    if (idx != nullptr)
        *idx = consumed;
    // When nothing parses, 0 is returned and *idx is 0.
    return consumed == 0 ? Number(0) : value;
}

template <typename Value> std::string formatted(const Value& value)
{
    std::ostringstream stream;
    // Uses the stream's default formatting, so integers print in plain decimal with no grouping.
    stream << value;
    return stream.str();
}

template <typename Value> std::string fixedPoint(const Value& value)
{
    std::ostringstream stream;
    // Floating values always print with six digits after the point; for example, 2.5 becomes
    // "2.500000".
    stream << std::fixed << std::setprecision(6) << value;
    return stream.str();
}

bool isUnicodeScalar(uint32_t codePoint)
{
    // Excludes the surrogate range D800 to DFFF and anything past 10FFFF.
    return codePoint <= 0x10FFFF && (codePoint < 0xD800 || codePoint > 0xDFFF);
}

struct Utf8Lead
{
    size_t length;
    uint32_t bits;
    uint32_t smallest;
};

// The sequence length, payload bits and smallest code point of a lead byte; length 0 for a byte that
// cannot start a sequence.
Utf8Lead utf8Lead(unsigned char byte)
{
    if (byte < 0x80)
        return {1, byte, 0};
    // C0 and C1 are left out because they could only encode values below 0x80.
    if (byte >= 0xC2 && byte <= 0xDF)
        return {2, byte & 0x1Fu, 0x80};
    if (byte >= 0xE0 && byte <= 0xEF)
        return {3, byte & 0x0Fu, 0x800};
    // F4 is the last lead byte that can start a value up to 10FFFF. F5 and above fall through to
    // length 0.
    if (byte >= 0xF0 && byte <= 0xF4)
        return {4, byte & 0x07u, 0x10000};
    return {0, 0, 0};
}

void appendUtf8(std::string& out, uint32_t codePoint)
{
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        // Two bytes carry 11 bits. For example, 0xE9 becomes C3 A9: 0xC0 with 0xE9 >> 6 = 3, then
        // 0x80 with the low six bits 0x29.
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

bool isIn(char c, const char* set)
{
    // strchr also finds the terminating NUL of set. '\0' is excluded explicitly, or it would count
    // as a member of every set.
    return c != '\0' && std::strchr(set, c) != nullptr;
}

} // namespace

bool starts_with(const std::string& s, const std::string& prefix)
{
    return startsWith(s, prefix);
}

bool starts_with(const std::wstring& s, const std::wstring& prefix)
{
    return startsWith(s, prefix);
}

bool starts_with(const std::string& s, char c)
{
    return !s.empty() && s.front() == c;
}

bool starts_with(const std::wstring& s, wchar_t c)
{
    return !s.empty() && s.front() == c;
}

bool ends_with(const std::string& s, const std::string& suffix)
{
    return endsWith(s, suffix);
}

bool ends_with(const std::wstring& s, const std::wstring& suffix)
{
    return endsWith(s, suffix);
}

bool ends_with(const std::string& s, char c)
{
    return !s.empty() && s.back() == c;
}

bool ends_with(const std::wstring& s, wchar_t c)
{
    return !s.empty() && s.back() == c;
}

std::string& replace(std::string& s, const std::string& from, const std::string& to)
{
    // An empty from would match at every position, so the text is returned unchanged.
    if (from.empty())
        return s;
    // Searching resumes past the inserted text, so the loop cannot run forever. For example,
    // replacing "a" with "aa" in "aa" gives "aaaa".
    for (size_t position = s.find(from); position != std::string::npos;
         position = s.find(from, position + to.size()))
        s.replace(position, from.size(), to);
    return s;
}

int stoi(const std::string& s, size_t* idx, int base)
{
    // base is passed straight to strtol, so base 0 takes the prefix from the text, as in "0x1F".
    return parseNumber<int>(s, idx,
                            [base](const char* text, char** end) { return std::strtol(text, end, base); });
}

long stol(const std::string& s, size_t* idx, int base)
{
    return parseNumber<long>(s, idx,
                             [base](const char* text, char** end) { return std::strtol(text, end, base); });
}

unsigned long stoul(const std::string& s, size_t* idx, int base)
{
    return parseNumber<unsigned long>(
        s, idx, [base](const char* text, char** end) { return std::strtoul(text, end, base); });
}

unsigned long long stoull(const std::string& s, size_t* idx, int base)
{
    return parseNumber<unsigned long long>(
        s, idx, [base](const char* text, char** end) { return std::strtoul(text, end, base); });
}

float stof(const std::string& s, size_t* idx)
{
    // Parsed as a double and then converted to float.
    return parseNumber<float>(s, idx, [](const char* text, char** end) { return std::strtod(text, end); });
}

double stod(const std::string& s, size_t* idx)
{
    return parseNumber<double>(s, idx, [](const char* text, char** end) { return std::strtod(text, end); });
}

long double stold(const std::string& s, size_t* idx)
{
    return parseNumber<long double>(s, idx,
                                    [](const char* text, char** end) { return std::strtod(text, end); });
}

std::string to_string(bool value)
{
    return value ? "true" : "false";
}

std::string to_string(int value)
{
    return formatted(value);
}

std::string to_string(long value)
{
    return formatted(value);
}

std::string to_string(long long value)
{
    return formatted(value);
}

std::string to_string(unsigned int value)
{
    return formatted(value);
}

std::string to_string(unsigned long value)
{
    return formatted(value);
}

std::string to_string(unsigned long long value)
{
    return formatted(value);
}

std::string to_string(float value)
{
    return fixedPoint(value);
}

std::string to_string(double value)
{
    return fixedPoint(value);
}

std::string to_string(long double value)
{
    return fixedPoint(value);
}

bool string_to_wstring(const std::string& in, std::wstring& out)
{
    std::wstring decoded;
    decoded.reserve(in.size());
    // i advances by whole sequences, so every byte is checked either as a lead byte or as a
    // continuation of the lead before it.
    for (size_t i = 0; i < in.size();) {
        const Utf8Lead lead = utf8Lead(static_cast<unsigned char>(in[i]));
        // A byte that cannot lead a sequence, or a sequence cut off by the end of the input, is
        // refused. For example, "\xC3" alone needs two bytes but has only one.
        if (lead.length == 0 || i + lead.length > in.size())
            throw std::range_error("orv::string_to_wstring: ill-formed UTF-8");
        uint32_t codePoint = lead.bits;
        for (size_t k = 1; k < lead.length; ++k) {
            const auto byte = static_cast<unsigned char>(in[i + k]);
            // Continuation bytes must have the form 10xxxxxx; their low six bits are shifted into
            // the code point.
            if ((byte & 0xC0) != 0x80)
                throw std::range_error("orv::string_to_wstring: ill-formed UTF-8");
            codePoint = (codePoint << 6) | (byte & 0x3Fu);
        }
        // Catches overlong forms and values past the scalar range. For example, E0 80 80 decodes
        // to 0, which is below the smallest value 0x800, and F4 90 80 80 decodes to 0x110000.
        if (codePoint < lead.smallest || !isUnicodeScalar(codePoint))
            throw std::range_error("orv::string_to_wstring: ill-formed UTF-8");
        decoded += static_cast<wchar_t>(codePoint);
        i += lead.length;
    }
    // out is written only after the whole input decodes, so a throw leaves it as it was. Whenever
    // the function returns, the result is true.
    out = std::move(decoded);
    return true;
}

bool wstring_to_string(const std::wstring& in, std::string& out)
{
    std::string encoded;
    encoded.reserve(in.size());
    for (const wchar_t c : in) {
        const auto codePoint = static_cast<uint32_t>(c);
        // Surrogate values and values past 10FFFF throw, and out keeps its earlier contents.
        if (!isUnicodeScalar(codePoint))
            throw std::range_error("orv::wstring_to_string: not a Unicode scalar value");
        appendUtf8(encoded, codePoint);
    }
    out = std::move(encoded);
    return true;
}

bool string_to_cstring(const std::string& s, char* buffer, size_t size)
{
    // With no buffer, or no room for even the terminator, nothing is written and false is
    // returned.
    if (buffer == nullptr || size == 0)
        return false;
    // One byte is kept for the terminator. For example, size 4 and "hello" store "hel".
    const size_t count = std::min(size - 1, s.size());
    std::memcpy(buffer, s.data(), count);
    buffer[count] = '\0';
    return true;
}

char* safer_strncpy(char* dst, const char* src, size_t n, size_t dstSize)
{
    if (dst == nullptr || dstSize < 1)
        return dst;
    // At most dstSize - 1 characters are copied, so a terminator always fits.
    const size_t count = std::min(n, dstSize - 1);
    // A null src is copied as an empty string.
    const size_t copied = src == nullptr ? 0 : strnlen(src, count);
    std::memcpy(dst, src == nullptr ? "" : src, copied);
    // The rest of the first count + 1 bytes is zeroed. For example, n 10, dstSize 4 and src "ab"
    // copy "ab" and zero dst[2] and dst[3].
    std::memset(dst + copied, 0, count - copied + 1);
    return dst;
}

void split(const std::string& s, char delim, std::vector<std::string>& out)
{
    out = splitOnCharacter(s, delim);
}

void split(const std::wstring& s, wchar_t delim, std::vector<std::wstring>& out)
{
    out = splitOnCharacter(s, delim);
}

std::vector<std::string> split(const std::string& s, char delim)
{
    return splitOnCharacter(s, delim);
}

std::vector<std::wstring> split(const std::wstring& s, wchar_t delim)
{
    return splitOnCharacter(s, delim);
}

std::vector<std::string> split(const std::string& s, const std::string& delim)
{
    return splitPieces(s, delim);
}

std::vector<std::wstring> split(const std::wstring& s, const std::wstring& delim)
{
    return splitPieces(s, delim);
}

std::string join(const std::vector<std::string>& items, const std::string& separator)
{
    std::string joined;
    for (size_t i = 0; i < items.size(); ++i) {
        // The separator goes only between items. For example, {"a","b"} with ", " gives "a, b",
        // and an empty list gives "".
        if (i > 0)
            joined += separator;
        joined += items[i];
    }
    return joined;
}

std::string join(const std::set<std::string>& items, const std::string& separator)
{
    // A set is joined in its sorted order.
    return join(std::vector<std::string>(items.begin(), items.end()), separator);
}

std::string& lower(std::string& s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string& upper(std::string& s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string& lstrip(std::string& s, const std::string& chars)
{
    if (chars.empty())
        return s;
    // find_first_not_of returns npos when every character is in chars, and min turns that into
    // erasing the whole string.
    s.erase(0, std::min(s.find_first_not_of(chars), s.size()));
    return s;
}

std::string& rstrip(std::string& s, const std::string& chars)
{
    if (chars.empty())
        return s;
    const size_t last = s.find_last_not_of(chars);
    // npos means no character survives, so the string is erased from position 0.
    s.erase(last == std::string::npos ? 0 : last + 1);
    return s;
}

std::string& strip(std::string& s, const std::string& chars)
{
    // The left side is stripped first, then the right side, with the same set of characters.
    return rstrip(lstrip(s, chars), chars);
}

bool is_hex_digit(char c)
{
    return isIn(c, "0123456789ABCDEFabcdef");
}

bool is_decimal_digit(char c)
{
    return isIn(c, "0123456789");
}

bool is_alpha_numeric(char c)
{
    return isIn(c, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
}

bool is_alpha_numeric(const std::string& s)
{
    // An empty string counts as alpha-numeric.
    return std::all_of(s.begin(), s.end(), [](char c) { return is_alpha_numeric(c); });
}

bool is_legal_decimal_number(const std::string& s, size_t maxLength)
{
    // An empty string passes, since all_of is true when there are no characters. maxLength bounds
    // the number of digits.
    return s.size() <= maxLength &&
           std::all_of(s.begin(), s.end(), [](char c) { return is_decimal_digit(c); });
}

uint64_t is_legal_hex_serial_number(const std::string& s)
{
    constexpr size_t kDigits = 16;
    // Strings shorter than 3 characters are refused before any "0x" is removed. So "ab" gives 0,
    // while "abc" is read.
    if (s.size() < 3)
        return 0;
    std::string digits = s;
    // Lowercasing first lets a "0X" prefix and upper-case digits pass the same checks.
    lower(digits);
    if (starts_with(digits, std::string("0x")))
        digits.erase(0, 2);
    // More than 16 hex digits cannot fit in 64 bits.
    if (digits.size() > kDigits)
        return 0;
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return is_hex_digit(c); }))
        return 0;
    // Padding to 16 digits leaves the value unchanged; for example, "abc" becomes
    // "0000000000000abc" and is read as 0xabc. A legal string of all zeros also returns 0.
    digits.insert(0, kDigits - digits.size(), '0');
    // Every character was already checked as a hex digit, so strtoull's end pointer is not needed.
    return std::strtoull(digits.c_str(), nullptr, 16);
}

} // namespace orv
