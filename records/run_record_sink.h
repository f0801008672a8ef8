#pragma once
// The record store as a run sees it (acquire::RecordSink).

#include "acquire/run_controller.h"
#include "records/record_store.h"

namespace records {

class RunRecordSink : public acquire::RecordSink {
 public:
  explicit RunRecordSink(RecordStore& store) : store_(store) {}

  bool saveEnabled() const override { return store_.settings().saveEnabled; }
  // The run start stops the run when this is set together with saveEnabled: no free slot was
  // chosen, or the chosen slot's file could not be prepared (a run must not go on unsaved then).
  bool noFreeSlot() const override {
    return store_.settings().noFreeSlot || store_.preparationFailed();
  }
  void prepareRecording() override { store_.prepareRecording(); }
  void appendReading(const std::string& reply) override { store_.appendReading(reply); }
  void endRecording() override { store_.endRecording(); }

 private:
  RecordStore& store_;
};

}  // namespace records
