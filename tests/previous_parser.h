// The stream parser as it was before it was rebuilt for speed (previous_parser.cpp).
#ifndef ORVEX_PREVIOUS_PARSER_H
#define ORVEX_PREVIOUS_PARSER_H

#include "orvexinterface.h"

namespace previous_parser {

// parse_port_data's contract, with a held state of its own.
void parse(unsigned char* data, unsigned char dataLen, OrvexMonitorData* monitor_data,
           DoubleSBUSData* dsbus_data);

}  // namespace previous_parser

#endif  // ORVEX_PREVIOUS_PARSER_H
