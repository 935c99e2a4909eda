// sonda: audits a CDS/ISIS database. Start-up runs in a fixed order, then the
// check run owns everything else.
#include "banner/about_screen.h"
#include "console/console.h"
#include "platform/args.h"
#include "run/check_run.h"
#include "screen/attributes.h"
#include "screen/video_screen.h"

int main(int argc, char** argv) {
  sonda::SetArguments(argc, argv);
  sonda::InitConsole();
  sonda::RefuseConsoleIntoBase();
  sonda::InitAttributes();
  sonda::InitTextScreen();
  sonda::CheckAboutCode();
  sonda::RunCheck();  // does not return
}
