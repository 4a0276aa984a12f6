/* Stands in for a new version in the update tests: appends its arguments, one a line, to the
   file named by ORVANE_PROBE_OUT, then a line "end"; "--version" alone only prints a version. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
    /* The installer's check that the new file starts. */
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        puts("99.0.0");
        return 0;
    }
    const char* out = getenv("ORVANE_PROBE_OUT");
    if (out == NULL) return 3;
    FILE* f = fopen(out, "a");
    if (f == NULL) return 4;
    for (int i = 1; i < argc; ++i) fprintf(f, "%s\n", argv[i]);
    fprintf(f, "end\n");
    fclose(f);
    return 0;
}
