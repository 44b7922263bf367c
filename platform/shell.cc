#include "platform/shell.h"

namespace zenta::platform {

Status run(RunConfig) { return fail("the window shell is not built yet"); }

}  // namespace zenta::platform
