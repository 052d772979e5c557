// A host that ends with exit() while the module is still loaded, as many
// programs do, and never links the PDF library itself: the module brings it.
//   exit_host MODULE PDF MODE
// MODE 0: after an information field; 1: with a full-text retrieval open;
// 2: while another thread keeps reading the full text.
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

using GetValue = int (*)(const char *, int, int, void *, int, int);

constexpr int ft_string = 8;
constexpr int ft_fulltext = 9;

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) return 2;
  void *handle = dlopen(argv[1], RTLD_LAZY | RTLD_LOCAL);
  if (!handle) return 3;
  auto getValue = reinterpret_cast<GetValue>(dlsym(handle, "ContentGetValue"));
  if (!getValue) return 3;
  const char *pdf = argv[2];
  int mode = atoi(argv[3]);
  char value[2049];
  if (getValue(pdf, 1, 0, value, sizeof value, 0) != ft_string) return 4;
  if (mode >= 1 && getValue(pdf, 0, 0, value, sizeof value, 0) != ft_fulltext) return 5;
  if (mode == 2) {
    std::thread([getValue, pdf] {
      char piece[2049];
      for (int unit = 0;; ++unit)
        if (getValue(pdf, 0, unit, piece, sizeof piece, 0) != ft_fulltext) unit = -1;
    }).detach();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  exit(0);
}
