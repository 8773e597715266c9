#version 300 es
// A VGA monitor at 31.5 kHz: mode 13h double-scanned to 400 lines, each line a beam of
// Gaussian profile across it that widens as it brightens, seen through a fine mask. Light adds
// up linearly: colours are decoded to light first and encoded for the display last. The picture
// is drawn at a whole number (3 or more) of device pixels a line, so every line has the same
// profile.
precision highp float;

uniform highp sampler2D picture;  // the first pass's 320 x 200 colours, row 0 at the top
uniform ivec2 origin;             // the picture's bottom-left corner in the framebuffer
uniform ivec2 size;               // its size: the height is 400 x line_px
uniform int line_px;              // device pixels a scan line

out vec4 colour;

const float decode_gamma = 2.4;   // the tube's response
const float encode_gamma = 2.48;  // a little brighter in the middle tones than a plain inverse
const float strength = 0.85;      // how far the gaps between lines darken: 1 is fully black
// The beam's width (four standard deviations, in lines) for a channel at 0 and at full drive.
const float dark_width = 0.95;
const float bright_width = 1.3;
const float dim = 0.6;  // a mask stripe's light for the colours it holds back

vec3 light(int x, int y) {
  return pow(texelFetch(picture, ivec2(clamp(x, 0, 319), y), 0).rgb, vec3(decode_gamma));
}

// The light of scan line `line` at horizontal position u (in source pixels): the signal is
// continuous along the line, so neighbouring pixels meet in a short ramp rather than a step.
vec3 line_light(int line, float u) {
  int y = clamp(line, 0, 399) / 2;
  float left = floor(u - 0.5);
  float t = smoothstep(0.25, 0.75, u - 0.5 - left);
  return mix(light(int(left), y), light(int(left) + 1, y), t);
}

// How much of its line's light a beam gives at distance d (in lines) from the line's centre.
vec3 beam(vec3 drive, float d) {
  vec3 sigma = mix(vec3(dark_width), vec3(bright_width), pow(drive, vec3(1.0 / decode_gamma)))
               / 4.0;
  vec3 gauss = exp(-0.5 * d * d / (sigma * sigma));
  return mix(vec3(1.0), gauss, strength);
}

// The mask's share of each colour at device column x: two stripes (magenta, green) at three
// device pixels a line, three (red, green, blue) at four or more.
vec3 mask(int x) {
  vec3 m = vec3(dim);
  if (line_px < 4) return (x & 1) == 0 ? vec3(1.0, dim, 1.0) : vec3(dim, 1.0, dim);
  m[x % 3] = 1.0;
  return m;
}

void main() {
  ivec2 p = ivec2(gl_FragCoord.xy) - origin;
  float s = (float(size.y - 1 - p.y) + 0.5) / float(line_px);  // in lines from the top
  float u = (float(p.x) + 0.5) * 320.0 / float(size.x);
  int line = int(floor(s));
  vec3 sum = vec3(0.0);
  for (int l = line - 1; l <= line + 1; ++l) {
    // Beyond the picture's first and last lines the beam is that line's own: edges stay even.
    vec3 c = line_light(l, u);
    float d = s - (float(l) + 0.5);
    // The neighbours add only the tail of their beam, not the flat share the own line gives.
    vec3 b = beam(c, d);
    sum += l == line ? c * b : c * (b - vec3(1.0 - strength));
  }
  // Give back what the gaps and the mask take from a white field on average: a beam's profile
  // integrates to its standard deviation times the square root of 2 pi.
  float white = (1.0 - strength + strength * bright_width / 4.0 * 2.5066283) *
                (line_px < 4 ? (1.0 + dim) / 2.0 : (1.0 + 2.0 * dim) / 3.0);
  vec3 shown = sum * mask(p.x + origin.x) / white;
  colour = vec4(pow(clamp(shown, 0.0, 1.0), vec3(1.0 / encode_gamma)), 1.0);
}
