// STUB: the host program, to be implemented.
#include <cstdio>
int main() {
  fputs("kestrel: not built yet\n", stderr);
  return 1;
}
