#pragma once

#include <array>

namespace lumetra::files {

// The 26 option boxes of "Custom Print Report" and its two "all" boxes, by control id, with the
// rules of the two "all" boxes.
class CustomReportOptions {
public:
    static constexpr int kOptionCount = 26;
    // Left list lines 1 to 11, right list lines 1 to 11, then the four picture options.
    static constexpr std::array<int, kOptionCount> kIds = {
        1164, 1220, 1221, 1222, 1223, 1224, 1225, 1226, 1227, 1228, 1229, // parameters
        1230, 1231, 1239, 1232, 1233, 1234, 1235, 1236, 1237, 1238, 1240, // measurements
        1241, 1243, 1242, 1244};
    static constexpr int kGaussianFit = 1241;
    static constexpr int k3DGraph = 1243;
    static constexpr int k2DGraph = 1242;
    static constexpr int kProfiles = 1244;
    static constexpr int kCheckAll = 1472;
    static constexpr int kUncheckAll = 1473;
    static constexpr int kPrint = 1218;

    // Every option box and both "all" boxes clear.
    void ClearAllOptions();
    // The 26 boxes to `state`; then the other "all" box follows the clicked one.
    void SetAllOptions(bool state);
    // A click on an "all" box that left it `nowChecked`.
    void OnCheckAll(bool nowChecked);
    void OnUncheckAll(bool nowChecked);

    bool checked(int id) const;
    void setChecked(int id, bool state);
    std::array<bool, 11> leftLines() const;
    std::array<bool, 11> rightLines() const;

private:
    std::array<bool, kOptionCount> m_options{};
    bool m_checkAll = false;
    bool m_uncheckAll = false;
};

} // namespace lumetra::files
