// The keyboard's table: set-1 make codes of a US keyboard by the physical key
// (KeyboardEvent.code), 100h for the E0 prefix of a grey key: the machine's own table
// (platform/machine/key_names.cpp), written in by the build.
export const scan_codes = /* the machine's key table */ {};
