#pragma once

class QApplication;

namespace karvelo::shell {

// The program-wide settings of the application object: its names, style, lifetime, locale and Qt's
// own texts in Turkish. The program and the tests that drive it on a real desktop both start here.
void setUpApplication(QApplication& app);

} // namespace karvelo::shell
