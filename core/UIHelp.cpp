/*
 * Creates the one installer state on first call and returns it afterwards.
 */
#include "core/UIHelp.h"

CUIHelp* CUIHelp::Instance() {
  static CUIHelp* const instance = new CUIHelp();  // never destroyed
  return instance;
}
