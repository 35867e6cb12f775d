/*
 * Reads a text table of numbers into memory on construction and hands them to tests by key, as a
 * whole list or as its first value. A missing file or an unknown key throws instead of yielding a
 * default.
 */
#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// The cases of tests/fixtures/caustic/caustic-cases.txt ("<key> <values...>", SI units), made by
// make_caustic_cases.py from the closed forms of Gaussian beams.
class CausticCases {
public:
    CausticCases() {
        std::ifstream in(LUMETRA_FIXTURES_DIR "/caustic/caustic-cases.txt");
        if (!in) {
            throw std::runtime_error("caustic-cases.txt is missing");
        }
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string key;
            words >> key;
            double v = 0;
            // Stops at the first word that is not a number. A key without numbers gets no entry,
            // and a repeated key appends to its list.
            while (words >> v) {
                m_values[key].push_back(v);
            }
        }
    }
    const std::vector<double>& list(const std::string& key) const {
        const auto found = m_values.find(key);
        if (found == m_values.end()) {
            throw std::runtime_error("no case value " + key);
        }
        return found->second;
    }
    double operator()(const std::string& key) const { return list(key).at(0); }

private:
    std::map<std::string, std::vector<double>> m_values;
};
