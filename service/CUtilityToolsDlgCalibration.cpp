// The sensor calibration of the Utility Tools: its methods, threads and jig steps live here.
#include "service/CUtilityToolsDlg.h"

#include "platform/MessageBox.h"

void CUtilityToolsDlg::OnBnClickedCalibration() {
    lumetra::platform::messageBox("The sensor calibration is not available in this version.");
}
