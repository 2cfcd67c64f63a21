// record_writer FILE COUNT TAG: opens the service record FILE and writes COUNT runs, each
// begun and completed, with TAG as their host. For the test of several writers at once.
#include <QCoreApplication>

#include <cstdio>
#include <string>

#include "record/ServiceRecord.h"

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: record_writer FILE COUNT TAG\n");
    return 2;
  }
  qv::record::ServiceRecord record;
  if (const std::string why = record.Open(argv[1], qv::record::ServiceRecord::Access::Write);
      !why.empty()) {
    std::fprintf(stderr, "record_writer: %s %s\n", argv[1], why.c_str());
    return 1;
  }
  const int count = std::stoi(argv[2]);
  for (int i = 0; i < count; ++i) {
    qv::record::RunRecord run;
    run.startedUtc = "2026-12-17T10:00:00Z";
    run.utilityVersion = "test";
    run.host = argv[3];
    run.frontEnd = "console";
    run.kind = "upgrade";
    run.port = i % 8 + 1;
    const std::optional<std::int64_t> id = record.Begin(run);
    if (!id) {
      std::fprintf(stderr, "record_writer: begin: %s\n", record.LastError().c_str());
      return 1;
    }
    run.id = *id;
    run.outcome = "Succeeded";
    run.exitCode = 0;
    run.endedUtc = "2026-12-17T10:00:01Z";
    if (!record.Update(run)) {
      std::fprintf(stderr, "record_writer: complete: %s\n", record.LastError().c_str());
      return 1;
    }
  }
  return 0;
}
