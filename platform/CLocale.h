#pragma once

namespace lumetra::platform {

// Numbers are formatted and parsed in the C locale everywhere, whatever the user's locale is.
// Called once at the start of each program, before any thread starts.
void useCLocale();

} // namespace lumetra::platform
