% The area control file of the demonstration board.
Area GAMES
  FileInfo Games and puzzles
  Download GAMES
End
Area PICS
  FileInfo Pictures
  Download PICS
End
Area UTILS
  FileInfo Utilities
  Download UTILS
End
Area UPLOADS
  FileInfo New uploads
  Download UPLOADS
End
Area JUNK
  FileInfo The junk area
  Download JUNK
End
