#pragma once

#include "platform/messageboxes.h"

namespace karvelo::shell {

// The message boxes of the running program: QMessageBox with Turkish buttons.
class QtMessageBoxes : public platform::MessageBoxes {
public:
    Answer show(const QString& text, const QString& caption, Buttons buttons, Icon icon) override;
};

} // namespace karvelo::shell
