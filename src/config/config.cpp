#include "config/config.h"

namespace arrivo {

Config readConfigFrom(InputFile& file) {
  Config config;
  for (Text* field : {&config.bbsName, &config.sysopName, &config.usersPath, &config.monoPath, &config.ansiPath,
                      &config.sinceDate, &config.nameChoice}) {
    *field = readQuotedValue(file);
  }
  return config;
}

Config readConfig() {
  InputFile file = openForReading(kConfigFileName);
  Config config = readConfigFrom(file);
  closeFile(file);
  return config;
}

Text configFileText(const Config& config) {
  Text out;
  for (const Text* field : {&config.bbsName, &config.sysopName, &config.usersPath, &config.monoPath, &config.ansiPath,
                            &config.sinceDate, &config.nameChoice}) {
    appendQuotedLine(out, *field);
  }
  return out;
}

}  // namespace arrivo
