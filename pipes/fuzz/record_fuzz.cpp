// Any bytes a peer can write, read the way the pipe thread reads them: the record, its
// text, and the message made of that text.
#include <cstddef>
#include <cstdint>

#include "pipes/DataInfo.h"
#include "pipes/PipeRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > static_cast<size_t>(pipes::PipeRecordSize)) size = pipes::PipeRecordSize;
  pipes::TPipeRecord rec;
  pipes::DecodeRecord(data, size, rec);
  const std::string text = pipes::RecordText(rec);
  if (text.size() > size) __builtin_trap();  // text from beyond the bytes read
  pipes::TDataInfo message;
  if (message.FromText(text) && message.FSender.size() > pipes::SenderFieldWidth) __builtin_trap();
  return 0;
}
