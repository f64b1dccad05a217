// The current user's home folder, found the platform's own way.
#pragma once

#include <string>

// UTF-8, without a trailing separator; empty when the system does not know
// one. Read from the account (the profile folder on Windows, the password
// database elsewhere), never from the environment.
std::string homeDirectory();
