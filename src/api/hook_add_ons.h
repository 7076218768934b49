// The list of the hook modules' own files and of the libraries that they need, which the driver is told of.
#pragma once

namespace orvane {

// Collects the paths and sends them. What cannot be read is left out, and a failure to send is only logged.
void _ReadUmhAddOnConfig();

} // namespace orvane
