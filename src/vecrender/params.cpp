/*
 * Builds the default look in one function.
 */
#include "vecrender/params.h"

namespace vecrender {

Params Defaults() {
  Params p;
  p.BeamWidth = 1.1;
  p.Gain = 1.7;
  p.DotGain = 0.8;
  p.SpeedDim = 0.35;
  p.Persistence = 0.18;
  p.Bloom = 0.75;
  p.BloomRadius = 7;
  p.Exposure = 1.4;
  // Defocus, Halo and Glass stay 0, which is off.
  return p;
}

}  // namespace vecrender
