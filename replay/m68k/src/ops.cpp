// The exceptions every handler family shares.
#include "ops.h"

namespace m68k {

void Exec::illegal(Cpu& c, uint32_t) {
    c.exception(kVecIllegal, c.instrPc_, kTrapEntryClocks, kTrapVectorClocks);
}
void Exec::privilege(Cpu& c) {
    c.exception(kVecPrivilege, c.instrPc_, kTrapEntryClocks, kTrapVectorClocks);
}

} // namespace m68k
