// The program-wide state.
