// Text helpers of the foundation library, for narrow (std::string) and, where marked, wide
// (std::wstring) text. Number parsing never throws; the UTF-8 conversions throw std::range_error on
// ill-formed input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace orv {

// Prefix, suffix and replace.
bool starts_with(const std::string& s, const std::string& prefix);
bool starts_with(const std::wstring& s, const std::wstring& prefix);
bool starts_with(const std::string& s, char c);
bool starts_with(const std::wstring& s, wchar_t c);
// A suffix as long as s does not count: s equal to suffix gives false.
bool ends_with(const std::string& s, const std::string& suffix);
bool ends_with(const std::wstring& s, const std::wstring& suffix);
bool ends_with(const std::string& s, char c);
bool ends_with(const std::wstring& s, wchar_t c);
// Replaces every occurrence in place; inserted text is not searched again.
std::string& replace(std::string& s, const std::string& from, const std::string& to);

// Number parsing as strtol, strtoul and strtod; idx receives the characters consumed.
int stoi(const std::string& s, size_t* idx = nullptr, int base = 10);
long stol(const std::string& s, size_t* idx = nullptr, int base = 10);
unsigned long stoul(const std::string& s, size_t* idx = nullptr, int base = 10);
unsigned long long stoull(const std::string& s, size_t* idx = nullptr, int base = 10);
float stof(const std::string& s, size_t* idx = nullptr);
double stod(const std::string& s, size_t* idx = nullptr);
long double stold(const std::string& s, size_t* idx = nullptr);

// Number formatting; floating-point values in fixed notation with six decimals.
std::string to_string(bool value);
std::string to_string(int value);
std::string to_string(long value);
std::string to_string(long long value);
std::string to_string(unsigned int value);
std::string to_string(unsigned long value);
std::string to_string(unsigned long long value);
std::string to_string(float value);
std::string to_string(double value);
std::string to_string(long double value);

// Conversion and copying.
bool string_to_wstring(const std::string& in, std::wstring& out);
bool wstring_to_string(const std::wstring& in, std::string& out);
bool string_to_cstring(const std::string& s, char* buffer, size_t size);
// Copies at most min(n, dstSize - 1) characters and a NUL; nothing when dst is null or dstSize is 0.
char* safer_strncpy(char* dst, const char* src, size_t n, size_t dstSize);

// Splitting and joining.
void split(const std::string& s, char delim, std::vector<std::string>& out);
void split(const std::wstring& s, wchar_t delim, std::vector<std::wstring>& out);
std::vector<std::string> split(const std::string& s, char delim);
std::vector<std::wstring> split(const std::wstring& s, wchar_t delim);
// An empty delimiter gives the whole text as one piece.
std::vector<std::string> split(const std::string& s, const std::string& delim);
std::vector<std::wstring> split(const std::wstring& s, const std::wstring& delim);
std::string join(const std::vector<std::string>& items, const std::string& separator);
std::string join(const std::set<std::string>& items, const std::string& separator);

// Case and stripping, in place.
std::string& lower(std::string& s);
std::string& upper(std::string& s);
std::string& lstrip(std::string& s, const std::string& chars);
std::string& rstrip(std::string& s, const std::string& chars);
std::string& strip(std::string& s, const std::string& chars);

// Validation.
bool is_hex_digit(char c);
bool is_decimal_digit(char c);
bool is_alpha_numeric(char c);
bool is_alpha_numeric(const std::string& s);
bool is_legal_decimal_number(const std::string& s, size_t maxLength);
// The serial number of a hexadecimal serial text ("0x" optional, 1 to 16 digits, at least 3
// characters in all), or 0 when the text is not one.
uint64_t is_legal_hex_serial_number(const std::string& s);

} // namespace orv
