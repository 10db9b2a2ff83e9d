// webgl_shaders.h: the shader program of the WebGL 2 back end
// (web/webgl_table.cpp): GL 1.1's vertex transform, clamped colours and
// fog, points and lines drawn as quads, and the colours rounded and set up
// for blending so that the frame is llvmpipe's (the native renderer's).
//
// Each vertex of the buffer carries its object position, the position of
// the line's other end (lines only), its colour, and its shape: corner x
// and y (points: -1 or 1 each; lines: the side, -1 or 1, and the end, 0 at
// the first and 1 at the second), and the kind (0 a triangle's vertex, 1 a
// point's corner, 2 a line's corner). The program is built once for each
// kind and smoothing (kVariants): each draws only its own kind's path.
#pragma once

namespace webGl {

// What the sources below start with: the version, then a variant's defines.
constexpr const char kShaderVersion[] = "#version 300 es\n";

// The variants of the program: triangles; points, aliased and smooth;
// lines, aliased and smooth (see variantOf() in webgl_table.cpp).
constexpr const char* kVariants[] = {"", "#define POINTS\n", "#define POINTS\n#define SMOOTH\n", "#define LINES\n",
                                     "#define LINES\n#define SMOOTH\n"};
// The number of entries in kVariants, and it must change with them: it sizes Objects::programs,
// and makeObjects() builds one program per index below it. A larger number would read past the end
// of kVariants, and a smaller one would leave variantOf() choosing a program outside the array.
// The order of the entries matters as well, since variantOf() returns bare indices: kind 0 gives
// 0, kind 1 gives 1 or 2, and kind 2 gives 3 or 4, the higher one when smoothing is on. A batch of
// lines with GL_LINE_SMOOTH enabled is therefore drawn by entry 4.
constexpr int kVariantCount = 5;

// compile() puts the version and the defines ahead of this text, so it holds no #version line.
// Attribute and uniform names must match the strings in makeProgram(). Pixel offsets are
// multiplied by clip.w because the later division by w takes it out again: 5 pixels in a viewport
// 200 wide at w = 4 add 0.2, which ends as 0.05, or 5 pixels. A position of (2, 2, 2, 1) lies
// outside the clip volume, which drops the primitive. In pointPixels, `late` settles ties: a point
// of size 1 centred on 10.0 covers pixel 9 with late 0 and pixel 10 with late 1.
constexpr const char kVertexShader[] = R"(
uniform mat4 modelView;
uniform mat4 modelViewProjection;
uniform vec2 viewportSize;
uniform float pointSize;
uniform float lineWidth;
in vec3 position;
in vec3 otherEnd;
in vec4 colour;
in vec3 shape;
out vec4 vertexColour;
out float fogDistance;
out vec2 local;
flat out float halfWidth;
flat out float halfLength;
flat out vec4 lineEnds;     // aliased lines: llvmpipe's centre line, fixed point
flat out float lineAcross;  // and half its width

// Clip coordinates offset by `pixels` in window space.
vec4 offsetBy(vec4 clip, vec2 pixels) {
  return vec4(clip.xy + pixels * 2.0 / viewportSize * clip.w, clip.zw);
}

// The point where the segment from p to q enters the near plane, or p when
// p is in front of it.
vec4 inFront(vec4 p, vec4 q) {
  float dp = p.z + p.w, dq = q.z + q.w;
  if (dp >= 0.0) return p;
  return mix(p, q, dp / (dp - dq));
}

// Window coordinates of clip coordinates, as the viewport transform makes them.
vec2 toWindow(vec4 clip) {
  vec2 middle = viewportSize * 0.5;
  return clip.xy * (1.0 / clip.w) * middle + middle;
}

// Clip coordinates at the depth and w of `clip` of the window position `window`.
vec4 fromWindow(vec2 window, vec4 clip) {
  vec2 middle = viewportSize * 0.5;
  return vec4((window - middle) / middle * clip.w, clip.zw);
}

// A length in llvmpipe's fixed point (1/256 pixel), rounded half away from 0.
int snapped(float pixels) {
  float f = pixels * 256.0;
  return int(f >= 0.0 ? f + 0.5 : f - 0.5);
}

// The pixel edges, on one axis, of the pixels an aliased point of fixed-point
// width `width` at `centre` covers, as llvmpipe works them out (its centre
// half a pixel back, snapped, then the pixels from the first whole one;
// `late` is 1 on the axis whose lower edge is left out).
vec2 pointPixels(float centre, int width, int late) {
  int first = snapped(centre - 0.5) - width / 2;
  return vec2(float((first + 255 + late) >> 8), float((first + width + 255 + late) >> 8));
}

// The sign test of llvmpipe's diamond-exit rule (true for 0).
bool nonNegative(float a) { return a >= 0.0; }

// A point of the quad llvmpipe fills for the aliased line from window
// position v1 to v2, in its fixed point (1/256 pixel, half a pixel back):
// at the end `second` (v2 when true), `side` (-1, 0 or 1) half widths
// across the major axis. Each end moves along the line to where the
// diamond-exit rule starts or stops the line's pixels and snaps; the
// width is rounded to whole pixels.
vec2 lineCorner(vec2 v1, vec2 v2, float side, bool second) {
  float dx = v1.x - v2.x, dy = v1.y - v2.y;
  vec2 d1 = v1 - floor(v1) - 0.5, d2 = v2 - floor(v2) - 0.5;
  bool xMajor = abs(dx) >= abs(dy);
  // On the major axis m and the minor n.
  float dm = xMajor ? dx : dy, dn = xMajor ? dy : dx;
  float m1 = xMajor ? d1.x : d1.y, n1 = xMajor ? d1.y : d1.x;
  float m2 = xMajor ? d2.x : d2.y, n2 = xMajor ? d2.y : d2.x;
  float f1 = fract(xMajor ? v1.y : v1.x), f2 = fract(xMajor ? v2.y : v2.x);
  float slope = dn / dm;
  if (n2 == -0.5 && dn < 0.0) n2 = 0.5;
  bool drawStart, drawEnd, willStart, willEnd;
  float away;
  if (xMajor) {
    if (abs(m1) + abs(n1) < 0.5) drawStart = true;
    else if (nonNegative(m1) == nonNegative(-dm)) drawStart = false;
    else if (nonNegative(-n1) != nonNegative(dn)) drawStart = true;
    else { float i = f1 + m1 * slope; drawStart = i < 1.0 && i > 0.0; }
    if (abs(m2) + abs(n2) < 0.5) drawEnd = false;
    else if (nonNegative(m2) != nonNegative(-dm)) drawEnd = false;
    else if (nonNegative(-n2) == nonNegative(dn)) drawEnd = true;
    else { float i = f2 + m2 * slope; drawEnd = i < 1.0 && i > 0.0; }
    willStart = nonNegative(-m1) != nonNegative(dm);
    willEnd = nonNegative(m2) == nonNegative(-dm) || m2 == 0.0;
    away = dm < 0.0 ? -0.5 : 0.5;
  } else {
    if (abs(m1) + abs(n1) < 0.5) drawStart = true;
    else if (nonNegative(-m1) == nonNegative(dm)) drawStart = false;
    else if (nonNegative(n1) != nonNegative(-dn)) drawStart = true;
    else { float i = f1 + m1 * slope; drawStart = i < 1.0 && i > 0.0; }
    if (abs(m2) + abs(n2) < 0.5) drawEnd = false;
    else if (nonNegative(-m2) != nonNegative(dm)) drawEnd = false;
    else if (nonNegative(n2) == nonNegative(-dn)) drawEnd = true;
    else { float i = f2 + m2 * slope; drawEnd = i < 1.0 && i >= 0.0; }
    willStart = nonNegative(m1) == nonNegative(dm);
    willEnd = nonNegative(-m2) == nonNegative(dm) || m2 == 0.0;
    away = dm > 0.0 ? 0.5 : -0.5;
  }
  float move = second ? (willEnd != drawEnd ? -m2 + away : 0.0) : (willStart != drawStart ? -m1 + away : 0.0);
  vec2 end = second ? v2 : v1;
  vec2 shift = xMajor ? vec2(move, move * slope) : vec2(move * slope, move);
  vec2 fixedEnd = vec2(float(snapped(end.x + shift.x - 0.5)), float(snapped(end.y + shift.y - 0.5)));
  float across = float(max(1, int(max(lineWidth, 1.0) + 0.5)) * 128) * side;
  return fixedEnd + (xMajor ? vec2(0.0, across) : vec2(across, 0.0));
}

void main() {
  vertexColour = clamp(colour, 0.0, 1.0);
  fogDistance = abs((modelView * vec4(position, 1.0)).z);
  vec4 clip = modelViewProjection * vec4(position, 1.0);
  local = vec2(0.0);
  halfWidth = 0.0;
  halfLength = 0.0;
  lineEnds = vec4(0.0);
  lineAcross = 0.0;
#if defined(POINTS)
  {
    // A point: a square of its size about its centre (smooth: the disc
    // inside it, cut in the fragment shader).
    halfWidth = pointSize * 0.5;
    vec2 corner = shape.xy * halfWidth;
    local = corner;
    if (clip.z < -clip.w || clip.z > clip.w) {
      gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
    } else {
#if defined(SMOOTH)
      gl_Position = offsetBy(clip, corner);
#else
      // Aliased: the square of whole pixels llvmpipe fills, its corners on
      // pixel edges (half a pixel from any centre, so no rounding of the
      // rasterizer's moves a pixel in or out).
      vec2 centre = toWindow(clip);
      int width = max(256, snapped(pointSize));
      vec2 x = pointPixels(centre.x, width, 0), y = pointPixels(centre.y, width, 1);
      gl_Position = fromWindow(vec2(shape.x < 0.0 ? x.x : x.y, shape.y < 0.0 ? y.x : y.y), clip);
#endif
    }
  }
#elif defined(LINES)
  {
    // A line: both ends cut at the near plane, then the quad in window
    // space about the segment.
    vec4 other = modelViewProjection * vec4(otherEnd, 1.0);
    if (clip.z < -clip.w && other.z < -other.w) {
      gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
      return;
    }
    vec4 here = inFront(clip, other);
    vec4 there = inFront(other, clip);
    vec2 toOther = (there.xy / there.w - here.xy / here.w) * 0.5 * viewportSize;
    float span = max(sqrt(dot(toOther, toOther)), 1e-6);
    // The direction from the first end to the second, the same at both.
    vec2 direction = (shape.y > 0.5 ? -toOther : toOther) / span;
    float side = shape.x;
    halfWidth = max(lineWidth, 1.0) * 0.5;
#if defined(SMOOTH)
    {
      vec2 offset;
      // Mesa's smooth lines: the quad half a pixel longer at each end,
      // the coverage the product of the distances inside its sides and
      // its ends (interpolated as any other input).
      float grow = halfWidth + 0.5;
      halfLength = 0.5 * span + 0.5;
      offset = vec2(-direction.y, direction.x) * side * grow + direction * (shape.y > 0.5 ? 0.5 : -0.5);
      local = vec2(side * grow, shape.y > 0.5 ? halfLength : -halfLength);
      gl_Position = offsetBy(here, offset);
    }
#else
    {
      // Aliased: llvmpipe's quad for the line, from its first end to its
      // second, drawn a pixel wider across (half a pixel each side) and
      // cut to llvmpipe's sides in the fragment shader.
      bool second = shape.y > 0.5;
      vec2 a = toWindow(second ? there : here), b = toWindow(second ? here : there);
      lineEnds = vec4(lineCorner(a, b, 0.0, false), lineCorner(a, b, 0.0, true));
      lineAcross = float(max(1, int(max(lineWidth, 1.0) + 0.5)) * 128);
      vec2 corner = lineCorner(a, b, side, second) / 256.0 + 0.5;
      corner += abs(toOther.x) >= abs(toOther.y) ? vec2(0.0, 0.5 * side) : vec2(0.5 * side, 0.0);
      gl_Position = fromWindow(corner, here);
    }
#endif
  }
#else
  gl_Position = clip;
#endif
}
)";

// The order of steps matters: coverage scales alpha first, fog then changes only rgb, and rounding
// comes last so that blending starts from whole 8-bit values. The test s == e must precede the
// divisions by the line's extent. With linear fog from 10 to 20, distance 15 gives 15 x -0.1 + 2 =
// 0.5, half fog colour. For colour 200 at alpha 128, p is 25600 and product is 100; the output 100
// / 128 times the blend's 128 / 255 is exactly 100 / 255. Alpha 0 is handled apart to avoid
// dividing by zero, and alpha 255 needs no blending because the destination's factor is 0.
constexpr const char kFragmentShader[] = R"(
precision highp float;
uniform int fogMode;      // 0 off, 1 GL_LINEAR, 2 GL_EXP, 3 GL_EXP2
uniform vec4 fogValues;   // as Mesa folds them: -1 / (end - start), end / (end - start),
                          // density / ln 2, density / sqrt(ln 2)
uniform vec3 fogColour;
uniform bool blendOver;   // GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA blending
uniform vec4 tieNudge[64];  // by alpha, 0-255: see tieNudges() below
in vec4 vertexColour;
in float fogDistance;
in vec2 local;
flat in float halfWidth;
flat in float halfLength;
flat in vec4 lineEnds;
flat in float lineAcross;
out vec4 fragment;

void main() {
  vec4 c = vertexColour;
#if defined(POINTS) && defined(SMOOTH)
  {
    // Mesa's smooth points: d the squared distance from the centre in
    // radii, the fragment dropped beyond 1, and the alpha scaled by
    // (1 - d) / (1 - k) only within k = 1 - 1 / radius (so a point of
    // size 2 is a disc of full alpha).
    vec2 t = local / halfWidth;
    float d = dot(t, t);
    if (d > 1.0) discard;
    float k = 1.0 - 1.0 / halfWidth;
    c.a *= k >= d ? (1.0 - d) / (1.0 - k) : 1.0;
  }
#elif defined(LINES) && !defined(SMOOTH)
  {
    // llvmpipe's sides of an aliased line at this pixel's centre: its
    // lower (or left) one in, its upper (or right) one out.
    vec2 p = (gl_FragCoord.xy - 0.5) * 256.0;
    vec2 s = lineEnds.xy, e = lineEnds.zw;
    bool xMajor = abs(e.x - s.x) >= abs(e.y - s.y);
    if (s == e) discard;
    float centre = xMajor ? s.y + (p.x - s.x) * (e.y - s.y) / (e.x - s.x) : s.x + (p.y - s.y) * (e.x - s.x) / (e.y - s.y);
    float at = xMajor ? p.y : p.x;
    if (at < centre - lineAcross || at >= centre + lineAcross) discard;
  }
#elif defined(LINES)
  {
    float cover = clamp(halfWidth + 0.5 - abs(local.x), 0.0, 1.0) *
                  min(clamp(halfLength - abs(local.y), 0.0, 1.0), 2.0 * halfLength - 1.0);
    if (cover <= 0.0) discard;
    c.a *= cover;
  }
#endif
  if (fogMode != 0) {
    // Mesa's fog: a multiply-add (linear) or a power of two of the
    // distance times its folded constants, and the colour moved from the
    // fog colour toward its own by the factor.
    float f;
    if (fogMode == 1) f = fogDistance * fogValues.x + fogValues.y;
    else if (fogMode == 2) f = exp2(-(fogDistance * fogValues.z));
    else f = exp2(-((fogDistance * fogValues.w) * (fogDistance * fogValues.w)));
    c.rgb = fogColour + clamp(f, 0.0, 1.0) * (c.rgb - fogColour);
  }
  // The colour as the unorm8 values llvmpipe blends and stores.
  vec4 u = floor(clamp(c, 0.0, 1.0) * 255.0 + 0.5);
  if (blendOver && u.a < 255.0) {
    // llvmpipe blends in 8-bit fixed point: each of source x alpha and
    // destination x (255 - alpha) is rounded on its own, as
    // (p + (p >> 8) + 128) >> 8. The source's product is made here, so the
    // float blend adds a whole number to the destination's product and
    // rounds only that; the alpha is nudged where llvmpipe rounds that
    // product's one half-way case of this alpha down.
    vec3 p = u.rgb * u.a;
    vec3 product = floor((p + floor(p / 256.0) + 128.0) / 256.0);
    int i = int(u.a);
    float a = u.a + tieNudge[i / 4][i % 4];
    fragment = vec4(u.a > 0.0 ? product / a : vec3(0.0), a / 255.0);
  } else {
    fragment = u / 255.0;
  }
}
)";

// The fragment shader's tieNudge: what it adds to each alpha A (0-255)
// it blends with. The destination's product d x (255 - A) / 255 has at most one d whose
// exact value lies 128/255 above a whole number; llvmpipe rounds it down
// when that number is 129 or more, where a float blend rounds up. Raising
// the alpha by 255 x 0.0025 / d lowers that d's product by 0.0025, below
// the half, and any other d's by less than 0.0059 (d <= 255 < 2 x 129),
// which moves no other rounding.
inline void tieNudges(float out[256]) {
  // makeProgram() uploads these 256 floats unchanged as the shader's 64 vec4s, so the index must
  // remain the plain alpha: alpha 130 is read back as tieNudge[32][2]. The inner loop can run on
  // after a match because no second one can overwrite it. 128 shares no factor with 255, so the
  // remainder 128 comes up for a single d when 255 - a has no factor in common with 255, and for
  // none when it has one (3, 5 or 17).
  for (int a = 0; a < 256; ++a) {
    // Zero leaves the alpha as it is, which is right for each alpha without a tie to correct.
    // Alphas 0 and 255 end up here too, since their products leave remainder 0; the shader relies
    // on this at alpha 0, where it writes black with an alpha of exactly 0.
    out[a] = 0;
    // The end values 0 and 255 are left out because their products are whole multiples of 255,
    // which any rounding keeps exact. Starting at 1 also means that the division by d below cannot
    // meet a zero.
    for (int d = 1; d < 255; ++d) {
      // The destination's product before its division by 255, kept as an integer so that the
      // remainder test is exact. For a = 2 and d = 191 it is 191 x 253 = 48323, which is 189 x 255
      // + 128, or about 189.502 after the division. The nudge is then 0.6375 / 191, about 0.0033,
      // and the blend computes about 189.4995 and rounds to 189, as the fixed-point formula does:
      // (48323 + 188 + 128) >> 8 = 189.
      const int product = d * (255 - a);
      // The limit 129 follows from the fixed-point formula. Write the product as 255q + 128, which
      // equals 256q + (128 - q). Up to q = 128 its shift by 8 gives q, the sum comes to exactly
      // 256(q + 1), and the result rounds up as a float blend does, so nothing is needed. From q =
      // 129 the shift gives q - 1, the sum is one short of that, and the result is q. At the
      // border, 32768 gives 33024 >> 8 = 129 for q = 128, while 33023 gives 33279 >> 8 = 129 for q
      // = 129.
      if (product % 255 == 128 && product / 255 >= 129) out[a] = 255.0f * 0.0025f / static_cast<float>(d);
    }
  }
}

}  // namespace webGl
