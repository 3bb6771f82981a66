#pragma once

// The roles that accessibility tools read for the program's top-level windows.

namespace ui::qt {

// Makes every WindowFrame report the role of a window ("frame" on AT-SPI), or of a dialog while
// it is modal, so that a screen reader announces it as one; Qt 6.4 gives a plain top-level widget
// the role of a filler. Safe to call more than once; the first call installs a factory for the
// life of the process.
void InstallWindowRoles();

}  // namespace ui::qt
