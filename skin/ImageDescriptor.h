// Image descriptors: the value of every image attribute. Either a plain image name, or pairs
// key='value' separated by single spaces:
//
//   file     image name; a second file draws the image described so far and starts another
//            with the settings carried over
//   res      image name, without starting another image
//   restype  resource type of the image
//   dest     rectangle relative to the control's top-left corner (right and bottom are cut to
//            the control; default the whole control)
//   source   part of the image (right and bottom cut to the image; default the whole image)
//   corner   nine-grid insets
//   mask     colour ("#" optional) whose pixels become transparent
//   fade     opacity 0..255 (default 255)
//   hole     "true": the nine-grid's centre is not drawn
//   xtiled, ytiled   "true": repeat instead of stretching along that axis
//
// The whole value is first taken as the name, so a value without pairs is the name (spaces
// included). Reading stops at the first malformed pair, or when a closing quote is not followed
// by a space; what was read before stays. A pair with an empty value is ignored. A second
// descriptor (the progress bar's filled part) is read after the first with the same rules and
// overrides it.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "skin/SkinValues.h"

namespace skin {

struct ImageDrawItem {
  std::wstring file;
  std::wstring resType;
  Rect dest;
  bool hasDest = false;
  Rect source;
  bool hasSource = false;
  Rect corner;
  uint32_t mask = 0;
  uint8_t fade = 255;
  bool hole = false;
  bool xtiled = false;
  bool ytiled = false;
};

// The images a descriptor draws, in order (one unless it has several file keys).
std::vector<ImageDrawItem> ParseImageDescriptor(std::wstring_view descriptor,
                                                std::wstring_view modify = {});

}  // namespace skin
