// The platform's own part of taking the arguments (args.h): the form the
// system gives them in, made into main's form in UTF-8.
#pragma once

namespace sonda {

// Replaces `argc` and `argv` by the system's own arguments in UTF-8 where
// main's are not that (Windows); leaves them as they are elsewhere. Also
// sets up what the process needs of its standard streams before anything
// is written to them.
void TakeSystemArguments(int& argc, char**& argv);

}  // namespace sonda
