#pragma once

class CImageRecord;

// The frame measurements of the sensor calibration. All but the saturated mean use the band of
// rows 10 to height - 11 and every column of the frame's own width; a frame of 20 rows or fewer
// has no band. Full scale FS = 2^bits of the record.
namespace lumetra::service {

// Mean of the band, summed in double precision; 0 without a band.
double InteriorMean(const CImageRecord& frame);
// Largest absolute difference between the band means of two neighbouring columns.
double SpatialNonUniformity(const CImageRecord& frame);
// Lowest band pixel, starting from FS. With a dust counter, every band pixel below 20 % of FS
// (204 at 10 bit, 819 at 12) adds one to it.
int MinimumLevel(const CImageRecord& frame, int* dustCounter = nullptr);
// Highest band pixel. With a hot counter, every band pixel above 80 % of FS (818 at 10 bit,
// 3276 at 12) is left out of the maximum and adds one to it.
int MaximumLevel(const CImageRecord& frame, int* hotCounter = nullptr);
// Over the whole frame: the mean of the pixels above `factor` x FS when more than 100 are above
// it, else 0.
double SaturatedMean(const CImageRecord& frame, double factor);

// A level in percent of FS - 1.
double PercentOfFullScale(double value, int bits);

} // namespace lumetra::service
