namespace norvex::app {}
