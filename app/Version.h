// The program's version, as the about box and --version show it.
#pragma once

inline constexpr char VorlinVersion[] = "1.4.10";
inline constexpr char VorlinDate[] = "6.2.2025";
