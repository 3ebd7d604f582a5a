// What the C++ runtime does when it must terminate (an exception nothing
// caught, a noexcept function that threw): abort, without a message.
//
// The runtime's default handler first prints the uncaught exception's type,
// demangled, to stderr. A plug-in inside a windowed host has no stderr to
// print to, and that handler alone links in the C++ demangler and a complete
// printf with floating point, about 70 KB of the DLL that nothing else uses.
// Defining the handler here keeps the runtime's own out of the link; the
// process ends the same way (abort) as it would after the message.
#include <cstdlib>
#include <exception>

namespace __gnu_cxx {

void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx
