// The plug-and-play unit's reports, read back from a debug area of the test's own: opened under a
// name unique to the process while this object lives, with the unit enabled, and removed after.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class PnpReports
{
public:
    struct Line
    {
        int32_t severity;
        std::string text;
    };

    PnpReports();
    ~PnpReports();
    PnpReports(const PnpReports&) = delete;
    PnpReports& operator=(const PnpReports&) = delete;

    bool IsOpen() const;
    // The sequence number of the latest report; what comes after it is new.
    uint64_t Mark() const;
    // The notifier's reports since mark, oldest first.
    std::vector<Line> Since(uint64_t mark) const;

private:
    std::string mAreaName;
};
