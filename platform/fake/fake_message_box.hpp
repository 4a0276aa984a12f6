// Records the boxes it was asked to show instead of waiting for anybody.
#pragma once

#include <string>
#include <vector>

#include "platform/message_box.hpp"

namespace orvane::platform {

class FakeMessageBox final : public MessageBox {
public:
    struct Shown {
        std::string title;
        std::string text;
    };
    void error_box(std::string_view title, std::string_view text) override {
        shown.push_back({std::string(title), std::string(text)});
    }
    std::vector<Shown> shown;
};

}  // namespace orvane::platform
