/*
 * Turns each event into one line of text that starts with the callback's name and puts its fields
 * after it, separated by spaces, so a test can compare a whole run with a list of strings. Fatal,
 * end and check events are also stored whole, because their lines carry just one field each.
 */
#include "fakes/recording_log.h"

namespace kelvane {

void RecordingLog::started(const StartEvent& event) {
    lines.push_back("started " + event.printer + " " + event.scanner);
}

void RecordingLog::modeBegan(LabelMode mode, std::string_view count) {
    lines.push_back("modeBegan " + std::string(modeName(mode)) + " " + std::string(count));
}

void RecordingLog::labelSent(LabelMode mode, std::uint64_t number, std::string_view data,
                             int jobId) {
    std::string line = "labelSent " + std::string(modeName(mode)) + " " + std::to_string(number) +
                       " " + std::string(data);
    // A job id of 0 leaves the job out: label 2 with data ABC ends in "2 ABC", and with job 5 in
    // "2 ABC job 5".
    if (jobId != 0) line += " job " + std::to_string(jobId);
    lines.push_back(line);
}

void RecordingLog::jobEnded(const JobEndEvent& event) {
    lines.push_back("jobEnded " + std::to_string(event.jobId) + " " + event.state);
}

void RecordingLog::modeEnded(LabelMode mode, std::string_view count, std::uint64_t labelsSent) {
    lines.push_back("modeEnded " + std::string(modeName(mode)) + " " + std::string(count) + " " +
                    std::to_string(labelsSent));
}

void RecordingLog::fatalError(const FatalEvent& event) {
    lines.push_back("fatalError " + std::to_string(event.number));
    fatalEvents.push_back(event);
}

void RecordingLog::ended(const EndEvent& event) {
    lines.push_back("ended " + std::to_string(event.exitStatus));
    endEvents.push_back(event);
}

void RecordingLog::deviceChecked(const CheckEvent& event) {
    lines.push_back("deviceChecked " + event.line);
    checkEvents.push_back(event);
}

}  // namespace kelvane
