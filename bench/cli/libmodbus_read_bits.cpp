// The peer of bench_cli_coils: a libmodbus TCP client as a program of its own, doing what a
// script's call of orvane-cli does for coils: connect, read COUNT coils from address START
// with one 01H request, print one line per coil (its number and 0 or 1), exit. With REPEAT,
// that many reads on the one connection, one after the other, a blank line between them.
//
// Usage: libmodbus_read_bits PORT START COUNT [REPEAT]
#include <cstdio>
#include <cstdlib>
#include <modbus.h>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: libmodbus_read_bits PORT START COUNT [REPEAT]\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const int start = std::atoi(argv[2]);
    const int count = std::atoi(argv[3]);
    const int repeat = argc == 5 ? std::atoi(argv[4]) : 1;
    modbus_t* c = modbus_new_tcp("127.0.0.1", port);
    if (c == nullptr || modbus_connect(c) != 0) {
        std::fprintf(stderr, "cannot connect\n");
        return 1;
    }
    std::vector<uint8_t> bits(static_cast<std::size_t>(count));
    for (int n = 0; n < repeat; ++n) {
        if (modbus_read_bits(c, start, count, bits.data()) != count) {
            std::fprintf(stderr, "read failed\n");
            return 1;
        }
        if (n > 0) {
            std::printf("\n");
        }
        for (int i = 0; i < count; ++i) {
            std::printf("%05d\t%d\n", start + i + 1, bits[static_cast<std::size_t>(i)]);
        }
        std::fflush(stdout);
    }
    modbus_close(c);
    modbus_free(c);
    return 0;
}
