/*
 * Copies M2 results between the record and the image's M2 block. A single list of field pairs is
 * walked for both directions, and the lambda given by CopyTo or CopyFrom decides which side is
 * written.
 */
#include "m2/M2ResultRecord.h"

#include "camera/CImageRecord.h"

namespace {

// One list of field pairs serves both directions, so that they cannot drift apart.
template <typename Record, typename Image, typename Copy>
void exchange(Record& r, Image& image, Copy copy) {
    // The record's field comes first in every pair. The source object is const in each direction,
    // so a pair written the other way round does not compile.
    copy(r.m_x.m_dZ0Before, image.m_z0XBefore);
    copy(r.m_x.m_dD0Before, image.m_d0XBefore);
    copy(r.m_x.m_dZRBefore, image.m_zrXBefore);
    copy(r.m_x.m_dDivBefore, image.m_divXBefore);
    copy(r.m_x.m_dBPP, image.m_bppX);
    copy(r.m_x.m_dZ0After, image.m_z0XAfter);
    copy(r.m_x.m_dD0After, image.m_d0XAfter);
    copy(r.m_x.m_dZRAfter, image.m_zrXAfter);
    copy(r.m_x.m_dDivAfter, image.m_divXAfter);
    copy(r.m_x.m_dM2, image.m_m2X);
    copy(r.m_y.m_dZ0Before, image.m_z0YBefore);
    copy(r.m_y.m_dD0Before, image.m_d0YBefore);
    copy(r.m_y.m_dZRBefore, image.m_zrYBefore);
    copy(r.m_y.m_dDivBefore, image.m_divYBefore);
    copy(r.m_y.m_dBPP, image.m_bppY);
    copy(r.m_y.m_dZ0After, image.m_z0YAfter);
    copy(r.m_y.m_dD0After, image.m_d0YAfter);
    copy(r.m_y.m_dZRAfter, image.m_zrYAfter);
    copy(r.m_y.m_dDivAfter, image.m_divYAfter);
    copy(r.m_y.m_dM2, image.m_m2Y);
    copy(r.m_dDeltaZBefore, image.m_deltaZBefore);
    copy(r.m_dDeltaZAfter, image.m_deltaZAfter);
    copy(r.m_dFocalAstigBefore, image.m_focalAstigBefore);
    copy(r.m_dFocalAstigAfter, image.m_focalAstigAfter);
    copy(r.m_dRelAstigBefore, image.m_relAstigBefore);
    copy(r.m_dRelAstigAfter, image.m_relAstigAfter);
    // The image's slots are only numbered, so this order alone gives them meaning; changing it
    // would misread blocks already filled.
    copy(r.m_fWavelength, image.m_lensCal0);
    copy(r.m_dZScaleX, image.m_lensCal1);
    copy(r.m_dZScaleY, image.m_lensCal2);
    copy(r.m_dFocalLength, image.m_lensCal3);
    copy(r.m_dLensSensorDistance, image.m_lensCal4);
    copy(r.m_dReferencePosition, image.m_lensCal5);
}

} // namespace

void M2ResultRecord::CopyTo(CImageRecord& image) const {
    exchange(*this, image, [](const auto& from, auto& to) { to = from; });
}

// Here the first argument, the record's field, is the destination. The derived astigmatism fields
// are copied too.
void M2ResultRecord::CopyFrom(const CImageRecord& image) {
    exchange(*this, image, [](auto& to, const auto& from) { to = from; });
}
