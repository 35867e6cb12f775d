#pragma once

#include "m2/M2ResultRecord.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

class CImageRecord;

// What the M2 results page shows: the current results, the two flags that let them show, and
// the text of every read-out by control id. The page draws these texts; writers fill the record
// and hand it on to the image with GetResults.
class M2ResultsModel {
public:
    M2ResultsModel();

    // Rewrites every text from the record and stores the derived astigmatism fields; "-"
    // everywhere while neither flag is set.
    void UpdateResults();
    // UpdateResults, then the results into the image's M2 block (its spare fields untouched).
    void GetResults(CImageRecord& image);
    // The image's M2 block becomes the current results, shown.
    void SetResults(const CImageRecord& image);

    const std::string& text(int controlId) const;
    const std::map<int, std::string>& texts() const { return m_texts; }

    M2ResultRecord m_results;
    int m_resultsShown = 0;
    std::uint8_t m_listResults = 0;
    // The second M2 of Y from the lens geometry, kept beside the record for the data log.
    double m_m2L = 0;
    // Called after the texts changed (the page repaints).
    std::function<void()> onChanged;

private:
    std::map<int, std::string> m_texts;
};
