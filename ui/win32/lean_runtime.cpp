// The C++ runtime's throw and terminate helpers, for Quillmere.exe only.
//
// The program throws nothing and catches nothing: running out of memory ends through the new
// handler (app/program.cpp), and the standard library's other throws (a string beyond max_size,
// an index out of range) are faults that end the program anyway. The library's own helpers
// would each build an exception object, which links its exception classes, a second (COW)
// string implementation and the C++ name demangler of the verbose terminate handler: about
// 130 KB of the static exe. Defining them here keeps those out; the end is the same abort()
// that an uncaught exception reaches, minus a message to a console a GUI program does not have.
//
// Every helper of the library's object that holds them is defined, so that object is never
// linked; if a new one were needed, the link would fail on duplicate symbols rather than grow.
// The tests keep the library's throwing helpers (their fake toolkit throws).

#include <bits/functexcept.h>

#include <cstdlib>
#include <exception>

namespace std {
void __throw_bad_exception() { std::abort(); }
void __throw_bad_alloc() { std::abort(); }
void __throw_bad_array_new_length() { std::abort(); }
void __throw_bad_cast() { std::abort(); }
void __throw_bad_typeid() { std::abort(); }
void __throw_logic_error(const char*) { std::abort(); }
void __throw_domain_error(const char*) { std::abort(); }
void __throw_invalid_argument(const char*) { std::abort(); }
void __throw_length_error(const char*) { std::abort(); }
void __throw_out_of_range(const char*) { std::abort(); }
void __throw_out_of_range_fmt(const char*, ...) { std::abort(); }
void __throw_runtime_error(const char*) { std::abort(); }
void __throw_range_error(const char*) { std::abort(); }
void __throw_overflow_error(const char*) { std::abort(); }
void __throw_underflow_error(const char*) { std::abort(); }
}  // namespace std

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
