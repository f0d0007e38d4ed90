// A stand-in player: stores the arguments it received, each ended by a NUL byte, in
// argv.rec in its working directory (written under another name first, then renamed, so a
// reader never sees half a record).
#include <cstdio>

int main(int argc, char **argv)
{
    FILE *out = std::fopen("argv.rec.part", "wb");
    if (!out)
        return 1;
    for (int i = 1; i < argc; ++i)
        std::fwrite(argv[i], 1, __builtin_strlen(argv[i]) + 1, out);
    if (std::fclose(out) != 0)
        return 1;
    return std::rename("argv.rec.part", "argv.rec") == 0 ? 0 : 1;
}
