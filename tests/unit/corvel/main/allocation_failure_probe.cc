// Asks for more memory than any machine has, through the program's own allocation-failure handling.
#include <cstddef>
#include <cstdio>
#include <new>

int main() {
    volatile std::size_t huge = static_cast<std::size_t>(1) << 62;
    char* p = new char[huge];
    std::printf("allocated %p\n", static_cast<void*>(p));
    return 0;
}
