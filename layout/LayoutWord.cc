// STUB: to be implemented (words and font records).
#include "layout/LayoutWord.h"

namespace kestrel {
bool LayoutFontInfo::matches(const GfxState *) const { return false; }
LayoutWord::LayoutWord(const GfxState *, int r, double, double, int ci, LayoutFontInfo *fi, double fs)
    : rotation(r), minX(0), maxX(0), minY(0), maxY(0), baseline(0), charIndex(ci), fontInfo(fi), fontSize(fs) {}
LayoutWord::LayoutWord(const double *, int r, double, double, int ci, LayoutFontInfo *fi, double fs)
    : rotation(r), minX(0), maxX(0), minY(0), maxY(0), baseline(0), charIndex(ci), fontInfo(fi), fontSize(fs) {}
LayoutWord::~LayoutWord() {}
void LayoutWord::addChar(double, double, double, double, Unicode) {}
void LayoutWord::merge(const LayoutWord &) {}
int LayoutWord::compareStart(const LayoutWord &) const { return 0; }
double LayoutWord::gapTo(const LayoutWord &) const { return 0; }
}  // namespace kestrel
