#include "platform/args.h"

#include "platform/system_arguments.h"

namespace sonda {
namespace {
int g_argc = 0;
char** g_argv = nullptr;
}  // namespace

void SetArguments(int argc, char** argv) {
  TakeSystemArguments(argc, argv);
  g_argc = argc;
  g_argv = argv;
}

int ArgCount() { return g_argc > 0 ? g_argc - 1 : 0; }

ShortText Arg(int index) { return MakeText(WholeArg(index)); }

std::string_view WholeArg(int index) {
  if (index < 1 || index > ArgCount()) return "";  // not {}: its null data may not be copied
  return g_argv[index];
}

char** ArgumentVector() { return g_argv; }

}  // namespace sonda
