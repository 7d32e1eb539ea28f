#pragma once
// Masking of account tokens in log lines: a token in the log would let
// whoever reads a shared log into the library. The log masks each line when
// it is logged, unless the preference "logTokens" allows tokens.

// Replaces with 'x' every character of the token that follows each occurrence
// of pattern, up to the token's end (a blank, quote, bracket or separator).
void ElidePattern(char* message, const char* pattern);
// ElidePattern with every account-token pattern the log knows.
void MaskTokens(char* message);
