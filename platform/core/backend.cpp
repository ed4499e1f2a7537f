#include "platform/platform.h"

namespace platform {

namespace {
Backend* current = nullptr;
}

Backend* backend() {
    return current;
}
void setBackend(Backend* b) {
    current = b;
}
bool endRequested() {
    return current && current->endRequested();
}

} // namespace platform
