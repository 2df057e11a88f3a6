// The look of the vector monitor picture, and the line stroke that the beam renderer draws.
#pragma once

namespace vecrender {

// The eight look values, in this order, and the tube's effects (0 = off, 1 = nominal).
struct Params {
  double BeamWidth = 0;    // beam standard deviation in pixels for a 1080-pixel-high picture
  double Gain = 0;         // line brightness
  double DotGain = 0;      // extra brightness of the dwell dots at line ends
  double SpeedDim = 0;     // strength of the dimming of long (fast-drawn) lines
  double Persistence = 0;  // share of the phosphor picture kept from one frame to the next
  double Bloom = 0;        // weight of the blurred picture in the final mix; <= 0 turns bloom off
  double BloomRadius = 0;  // bloom blur standard deviation in pixels for a 1080-pixel-high picture
  double Exposure = 0;     // exposure constant of the tone curve
  double Defocus = 0;      // how much wider the spot grows at full beam intensity
  double Halo = 0;         // weight of the wide glow scattered in the tube's glass
  double Glass = 0;        // the glass's even reflection of the picture and its dark corners
};

Params Defaults();

// One line to draw: end points in picture pixels (origin at the top left corner) and the
// brightness per channel, nominally 0 to 1.
struct Stroke {
  float X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
  float R = 0, G = 0, B = 0;
};

}  // namespace vecrender
